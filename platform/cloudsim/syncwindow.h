#pragma once

#include "platform/cirrolink/json.h"
#include "platform/cloudsim/answer.h"
#include "platform/cloudsim/inputshape.h"
#include "platform/cloudsim/request.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QVariantList>

#include <limits>

namespace cloudsim {

// The inputs of a synchronisation page request: the account, the half-open window (begin, end]
// (a null end: everything after begin), pageIndex from 1 and pageSize up to 1000.
struct SyncWindow {
    int accountId = 0;
    QDateTime begin;
    QDateTime end;
    int index = 0;
    int size = 0;
    qint64 from = 0; // begin in milliseconds since the epoch
    qint64 to = 0; // end in milliseconds, or the largest value for a null end

    // The forms of the inputs read.
    static InputShape shape()
    {
        using T = InputShape::Type;
        return { { "accountId", T::Integer }, { "beginTime", T::Time }, { "endTime", T::Time },
            { "pageIndex", T::Integer }, { "pageSize", T::Integer } };
    }

    // False, with the refusal to answer, for a request without a valid window or page.
    static bool read(const Request& r, SyncWindow* window, Answer* refusal)
    {
        window->accountId = r.inputs.value("accountId").toInt();
        window->begin = velmora::json::read<QDateTime>(r.inputs.value("beginTime"));
        window->end = velmora::json::read<QDateTime>(r.inputs.value("endTime"));
        window->index = r.inputs.value("pageIndex").toInt();
        window->size = r.inputs.value("pageSize").toInt();
        if (!window->begin.isValid() || window->index < 1 || window->size < 1 || window->size > 1000) {
            *refusal = Answer::refused(
                400, QStringLiteral("bad page"), QStringLiteral("begin, pageIndex or pageSize"));
            return false;
        }
        window->from = window->begin.toMSecsSinceEpoch();
        window->to
            = window->end.isValid() ? window->end.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        return true;
    }
    qint64 offset() const { return qint64(index - 1) * size; }

    // Counts the rows of the window and leaves `query` on this page's rows, ordered by update time.
    // `source` names the table and its conditions, ending in "updateTime > ? AND updateTime <= ?";
    // `leading` holds the values bound before the window's two. False when a statement failed (the
    // error stays in `query`).
    bool select(QSqlQuery& query, const QString& source, const QVariantList& leading, const QString& columns,
        int* count, qint64* lastMs) const
    {
        const auto bindWindow = [&] {
            for (const QVariant& value : leading)
                query.addBindValue(value);
            query.addBindValue(from);
            query.addBindValue(to);
        };
        query.prepare(QStringLiteral("SELECT COUNT(*), MAX(updateTime) ") + source);
        bindWindow();
        if (!query.exec() || !query.next())
            return false;
        *count = query.value(0).toInt();
        *lastMs = query.value(1).toLongLong();
        query.prepare(QStringLiteral("SELECT ") + columns + QLatin1Char(' ') + source
            + QStringLiteral(" ORDER BY updateTime, guid LIMIT ? OFFSET ?"));
        bindWindow();
        query.addBindValue(size);
        query.addBindValue(offset());
        return query.exec();
    }

    // The page answered for this window: count rows in the whole window, the latest update time in
    // it (lastMs, the window's end when the request had none), and this page's rows.
    Answer page(int count, qint64 lastMs, const QJsonArray& items) const
    {
        const QDateTime last = count > 0 ? QDateTime::fromMSecsSinceEpoch(lastMs) : begin;
        return Answer::ok(QJsonObject { { QStringLiteral("startTime"), velmora::json::toJson(begin) },
            { QStringLiteral("endTime"), velmora::json::toJson(end.isValid() ? end : last) },
            { QStringLiteral("count"), count }, { QStringLiteral("index"), index },
            { QStringLiteral("size"), size }, { QStringLiteral("items"), items } });
    }
};

} // namespace cloudsim
