#include "lessons/kxlessonwithdrawals.h"

#include "account/kxaccountdetails.h"
#include "core/kxlogwriter.h"
#include "platform/cirrolink/course.h"
#include "storage/kxsqlitedbmanager.h"

namespace {
const char* const kTag = "KxLessonWithdrawals";

// The cloud's final word on a lesson it will never withdraw for this account.
constexpr velmora::InvokeCode kNotThisAccounts = 403;
constexpr velmora::InvokeCode kNoSuchLesson = 404;

QString outcomeText(const velmora::InvokeResultOfInt32* result, bool withdrawn, bool settled)
{
    if (withdrawn)
        return QStringLiteral("done");
    if (!result)
        return QStringLiteral("no answer; asked again next round");
    if (settled)
        return QStringLiteral("refused for good (%1)").arg(result->getCode());
    return QStringLiteral("refused (%1); asked again next round").arg(result->getCode());
}

KxSQLLiteDBOperater* connectionOf(int accountId)
{
    return accountId < 0 ? nullptr : KxSQLLiteDBManager::instance()->GetUserDB(accountId);
}
} // namespace

KxLessonWithdrawals::KxLessonWithdrawals(int accountId)
    : m_accountId(accountId)
{
}

bool KxLessonWithdrawals::withdraw(const QUuid& lessonId)
{
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    const bool recorded = db
        && db->Run(QStringLiteral("INSERT OR IGNORE INTO KxLessonWithdrawal (Id) VALUES (:Id)"),
            { { QStringLiteral(":Id"), lessonId.toString() } });
    if (!recorded)
        logLine(kTag,
            QStringLiteral("account %1: the withdrawal of lesson %2 could not be recorded.")
                .arg(m_accountId)
                .arg(lessonId.toString()));
    ask(lessonId);
    return recorded;
}

void KxLessonWithdrawals::retry()
{
    for (const QUuid& id : pending())
        ask(id);
}

QSet<QUuid> KxLessonWithdrawals::pending() const
{
    QSet<QUuid> ids;
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return ids;
    db->Run(QStringLiteral("SELECT Id FROM KxLessonWithdrawal"), {}, [&ids](QSqlQuery& query) {
        while (query.next())
            ids.insert(QUuid::fromString(query.value(0).toString()));
    });
    return ids;
}

void KxLessonWithdrawals::ask(const QUuid& lessonId)
{
    const int account = m_accountId;
    // Only the account's own session may ask: under another account's the cloud would refuse it
    // (403) and the lesson would leave the table for good. Its next round asks.
    if (KxAccountDetails::instance()->accountId() != account)
        return;
    // One lesson a request: the cloud withdraws all or nothing, and one lesson it no longer
    // holds must not keep the others.
    velmora::course::Delete(QSharedPointer<bool>(), { lessonId },
        [account, lessonId](velmora::SharedPointer<velmora::InvokeResultOfInt32> result) {
            const bool withdrawn = result && result->getSuccess();
            const bool settled = withdrawn
                || (result && (result->getCode() == kNoSuchLesson || result->getCode() == kNotThisAccounts));
            logLine(kTag,
                QStringLiteral("account %1: withdrawal of lesson %2: %3")
                    .arg(account)
                    .arg(lessonId.toString(), outcomeText(result.get(), withdrawn, settled)));
            if (!settled)
                return;
            if (KxSQLLiteDBOperater* db = connectionOf(account))
                db->Run(QStringLiteral("DELETE FROM KxLessonWithdrawal WHERE Id = :Id"),
                    { { QStringLiteral(":Id"), lessonId.toString() } });
        });
}
