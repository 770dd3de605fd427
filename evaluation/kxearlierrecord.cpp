/*
 * Words the page's texts around one cached summary(); when that is empty there is nothing to
 * replace, so notice() returns nothing and finishQuestion() leaves the replacement out.
 */
#include "evaluation/kxearlierrecord.h"

#include "evaluation/kxrecordstore.h"

KxEarlierRecord::KxEarlierRecord(const KxRecordStore* store)
    : m_store(store)
{
}

QString KxEarlierRecord::summary() const
{
    // A separate flag marks the cache as filled, because an empty summary is a valid answer too;
    // testing the text would ask the store again on each call for a lesson without a record.
    if (!m_read) {
        m_summary = m_store->finishedSummary();
        m_read = true;
    }
    return m_summary;
}

QString KxEarlierRecord::notice(bool interrupted) const
{
    const QString earlier = summary();
    if (earlier.isEmpty())
        return QString();
    if (interrupted)
        return QStringLiteral("本课已有一份评课记录 (%1)。点 继续 接着中断的评课; 它结束时替换这份记录。")
            .arg(earlier);
    return QStringLiteral(
        "本课已经评过课, 有一份评课记录 (%1)。点 查看 看这份记录; 点 重新评课 开始新的评课: "
        "新的评课点 结束 时才替换这份记录, 在那之前 (放弃 也一样) 这份记录不变。")
        .arg(earlier);
}

QString KxEarlierRecord::finishQuestion(const QString& evaluation) const
{
    const QString earlier = summary();
    if (earlier.isEmpty())
        return QStringLiteral("结束后本次评课 (%1) 保存为本课的评课记录, 计时停止, 不能再接着评。")
            .arg(evaluation);
    return QStringLiteral("结束后本次评课 (%1) 保存为本课的评课记录, 替换本课之前的评课记录 (%2), "
                          "之前的记录不能恢复; 计时停止, 不能再接着评。")
        .arg(evaluation, earlier);
}
