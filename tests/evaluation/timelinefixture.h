#pragma once

#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxrecord.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QtTest>

// Time lines written as text: "M10 S20 M20" is a mark at second 10, a segment at 20 and a mark at
// 20, in rows 0, 1, 2. A mark may carry a role and a flag: "M10r1*" is a teacher mark (role 1)
// that is flagged. describe() gives "10:M1 20:S 20:M2" (second, kind, recordNum of marks).
namespace TimelineFixture {

inline QJsonObject recordObject(const QString& token)
{
    QJsonObject item;
    QString rest = token.mid(1);
    const bool mark = token.startsWith(QLatin1Char('M'));
    bool flagged = false;
    if (rest.endsWith(QLatin1Char('*'))) {
        flagged = true;
        rest.chop(1);
    }
    int role = -1;
    const int r = rest.indexOf(QLatin1Char('r'));
    if (r >= 0) {
        role = rest.mid(r + 1).toInt();
        rest = rest.left(r);
    }
    item.insert(QStringLiteral("timeTick"), rest.toInt());
    item.insert(QStringLiteral("nodetype"), mark ? 1 : 2);
    item.insert(QStringLiteral("segment"), mark ? QString() : QStringLiteral("环节%1").arg(rest));
    item.insert(QStringLiteral("type"), mark ? QStringLiteral("活动%1").arg(rest) : QString());
    item.insert(QStringLiteral("role"), role);
    item.insert(QStringLiteral("ismarked"), flagged);
    item.insert(QStringLiteral("guid"), QUuid::createUuid().toString());
    return item;
}

// Fills a new model with the time line; tickCount is set afterwards, currentRow chosen
// (-1 = no current record).
inline void build(KXEvaluationModel& model, const QString& line, int tickCount, int currentRow)
{
    QJsonArray records;
    for (const QString& token : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        records.append(recordObject(token));
    model.recordsFromJson(
        QJsonObject { { QStringLiteral("tickCount"), tickCount }, { QStringLiteral("records"), records } });
    model.setTickCount(tickCount);
    if (currentRow < 0) {
        model.setCurrentIndex(-1);
        model.setCurrentRecord(nullptr);
    } else {
        model.moveTo(currentRow);
    }
}

inline QString describe(const KXEvaluationModel& model)
{
    QStringList parts;
    for (const auto& record : model.records()) {
        if (record->nodetype() == KXRecord::Record)
            parts << QStringLiteral("%1:M%2").arg(record->timeTick()).arg(record->recordNum());
        else
            parts << QStringLiteral("%1:S").arg(record->timeTick());
    }
    return parts.join(QLatin1Char(' '));
}

// The invariants every operation keeps; the first broken one, or an empty text.
inline QString brokenInvariant(const KXEvaluationModel& model)
{
    int marks = 0;
    int lastTick = INT_MIN;
    for (int row = 0; row < model.rowCount(); ++row) {
        const KXRecord* record = model.recordAt(row);
        if (record->timeTick() < lastTick)
            return QStringLiteral("row %1 is out of time order").arg(row);
        lastTick = record->timeTick();
        if (record->nodetype() == KXRecord::Record) {
            if (record->recordNum() != ++marks)
                return QStringLiteral("mark in row %1 numbered %2, not %3")
                    .arg(row)
                    .arg(record->recordNum())
                    .arg(marks);
        } else if (record->recordNum() != 0) {
            return QStringLiteral("segment in row %1 numbered %2").arg(row).arg(record->recordNum());
        }
    }
    int listed = 0;
    for (const auto& record : model.records())
        listed += record->nodefilter() ? 1 : 0;
    // The page's "N / M": N counts what the filter lets through, which the page lists.
    if (model.filterCount() != listed)
        return QStringLiteral("filterCount %1, listed %2").arg(model.filterCount()).arg(listed);
    if (model.recordCount() != marks)
        return QStringLiteral("recordCount %1, marks %2").arg(model.recordCount()).arg(marks);
    if (model.totalCount() != model.rowCount())
        return QStringLiteral("totalCount %1, rows %2").arg(model.totalCount()).arg(model.rowCount());
    if (model.currentIndex() < -1 || model.currentIndex() >= model.rowCount())
        return QStringLiteral("currentIndex %1 outside the list").arg(model.currentIndex());
    if (model.currentRecord() != model.recordAt(model.currentIndex()))
        return QStringLiteral("currentRecord is not the record of row %1").arg(model.currentIndex());
    return QString();
}

} // namespace TimelineFixture
