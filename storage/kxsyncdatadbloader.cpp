/*
 * Turns stored time windows into page requests, and the answers back into window changes.
 * PrepareRequest asks past the newest window while m_firstSync is set or only one window exists,
 * and otherwise for the gap between the two newest; CommitPage hands the answer to commitHead or
 * commitGap accordingly. Both rely on m_records being ordered latest start first, with the head at
 * index 0. Window changes are made in memory and written to the table through WindowStatement,
 * which logs a failed statement without undoing the change in memory.
 */
#include "storage/kxsyncdatadbloader.h"

#include "storage/kxsqlitedbmanager.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>

#include <utility>
#include <vector>

namespace {
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
// Local times of the epoch lie within 14 hours of it in every zone.
constexpr qint64 kEpochSlackMs = 24LL * 3600 * 1000;

// The method name is left out because a loader holds the windows of one key only.
bool sameRecord(const UserSynRecord& a, const UserSynRecord& b)
{
    return a.SynRecordID == b.SynRecordID && a.SynBeginTime == b.SynBeginTime && a.SynEndTime == b.SynEndTime;
}

// Runs one logged statement of the window table under the connection's mutex. Every statement is
// logged with its SQL text, its bound values and, on failure, the driver's error; a failure
// changes nothing in memory.
class WindowStatement {
public:
    // A negative account id gets no connection, which turns run() into a no-op.
    WindowStatement(int accountId, const char* tag, const QString& sql)
        : m_tag(QLatin1String(tag))
        , m_sql(sql)
        , m_db(accountId < 0 ? nullptr : KxSQLLiteDBManager::instance()->GetUserDB(accountId))
    {
    }

    void bind(const QString& placeholder, const QVariant& value)
    {
        m_values.emplace_back(placeholder, value);
    }

    // Runs the statement; reader gets the executed query while the mutex is still held.
    template <typename Reader> void run(Reader reader)
    {
        if (!m_db)
            return;
        QMutexLocker lock(&m_db->mutex);
        QSqlQuery query = m_db->Query();
        query.prepare(m_sql);
        log(m_sql);
        for (const auto& value : m_values) {
            query.bindValue(value.first, value.second);
            log(QStringLiteral("[%1: %2], ").arg(value.first, value.second.toString()));
        }
        if (!query.exec()) {
            log(QStringLiteral("failed %1").arg(query.lastError().text()));
            return;
        }
        reader(query);
    }
    void run()
    {
        run([](QSqlQuery&) {});
    }

    void log(const QString& message) const
    {
        KxSQLLiteDBManager::Log2(QStringLiteral("%1, %2").arg(m_tag, message));
    }

private:
    QString m_tag;
    QString m_sql;
    KxSQLLiteDBOperater* m_db; // owned by the manager, lives to process exit
    std::vector<std::pair<QString, QVariant>> m_values;
};
} // namespace

KxSyncDataDBLoader::KxSyncDataDBLoader(QObject* parent)
    : QObject(parent)
{
}

QDateTime KxSyncDataDBLoader::epoch()
{
    return QDateTime::fromMSecsSinceEpoch(0);
}

QString KxSyncDataDBLoader::timeText(const QDateTime& time)
{
    // In local time, so that a time handed over in another zone reads back as the same instant.
    return time.toLocalTime().toString(kTimeFormat);
}

// The text carries no zone and is read as local time. The epoch written at UTC+8 is "1970-01-01
// 08:00:00.000"; read under UTC that is 28,800,000 ms, below the slack of 86,400,000, so it
// becomes the epoch again. Text that does not parse gives an invalid time.
QDateTime KxSyncDataDBLoader::parseTime(const QString& text)
{
    const QDateTime time = QDateTime::fromString(text, kTimeFormat);
    // The first window starts at the epoch. Written under another zone its text names another
    // hour of 1970-01-01; it must still count as the epoch, or the key never completes.
    if (time.isValid() && qAbs(time.toMSecsSinceEpoch()) < kEpochSlackMs)
        return epoch();
    return time;
}

bool KxSyncDataDBLoader::Position::operator==(const Position& other) const
{
    if (pageIndex != other.pageIndex || firstSync != other.firstSync
        || records.size() != other.records.size())
        return false;
    for (int i = 0; i < records.size(); ++i) {
        if (!sameRecord(records.at(i), other.records.at(i)))
            return false;
    }
    return true;
}

KxSyncDataDBLoader::Position KxSyncDataDBLoader::position() const
{
    // The copied list keeps its values when m_records is changed later, since QList detaches on
    // write.
    return { m_records, m_pageIndex, m_firstSync };
}

void KxSyncDataDBLoader::Init(int accountId, const QString& methodName)
{
    m_accountId = accountId;
    m_methodName = methodName;
    // A key without rows and a read that failed both leave the list empty, and the key then starts
    // from the epoch.
    QueryUserSynReocrd();
    if (m_records.isEmpty())
        AddRecord(0, epoch(), epoch());
}

void KxSyncDataDBLoader::AddRecord(int position, const QDateTime& begin, const QDateTime& end)
{
    UserSynRecord record { QUuid::createUuid(), m_methodName, begin, end };
    InsertUserSynRecord(record);
    m_records.insert(position, record);
}

void KxSyncDataDBLoader::foldOverlappingWindows()
{
    // A head window that starts before the older window ends leaves no gap to page: asking for
    // one would fail every run. The two are one window.
    while (!m_firstSync && m_pageIndex == 1 && m_records.size() >= 2
        && m_records.at(1).SynEndTime > m_records.at(0).SynBeginTime) {
        // The older row survives with the later of the two ends: [epoch, 10:00] and [09:00, 12:00]
        // become [epoch, 12:00], while a head of [09:00, 09:30] leaves the end at 10:00. Windows
        // that merely touch are not folded.
        UserSynRecord& older = m_records[1];
        if (m_records.at(0).SynEndTime > older.SynEndTime)
            older.SynEndTime = m_records.at(0).SynEndTime;
        UpdateUserSynRecord(older);
        DeleteUserSynReocrd(m_records.at(0));
        m_records.removeFirst();
    }
}

bool KxSyncDataDBLoader::PrepareRequest(const QSharedPointer<SyncPageRequest>& request)
{
    if (!request || m_records.isEmpty())
        return false;
    foldOverlappingWindows();

    // Filled as a copy, so a refused call leaves the caller's request as it was.
    SyncPageRequest next = *request;
    next.pageIndex = qint16(m_pageIndex);
    next.pageSize = kPageSize;
    const UserSynRecord& head = m_records.at(0);
    // After a restart with several windows, m_firstSync makes the first request fetch what is
    // newer than the head; the gaps below it come afterwards. The end is not set here and stays as
    // the caller made it.
    if (m_firstSync || m_records.size() == 1) {
        next.begin = head.SynEndTime;
    } else {
        next.begin = m_records.at(1).SynEndTime;
        // Page 1 of a gap ends where the head begins. Later pages end at the head's end, which
        // stays fixed while commitGap moves its begin.
        next.end = m_pageIndex > 1 ? head.SynEndTime : head.SynBeginTime;
        if (m_pageIndex <= 1 && next.begin > next.end)
            return false;
    }

    // Taken and cleared in one step, so a stalled page is refused once and a later run may ask for
    // it again.
    const std::optional<AskedPage> stalled = std::exchange(m_stalledPage, std::nullopt);
    if (stalled && stalled->begin == next.begin && stalled->end == next.end
        && stalled->pageIndex == next.pageIndex) {
        KxSQLLiteDBManager::Log2(
            QStringLiteral("KxSyncDataDBLoader::PrepareRequest, %1 made no progress; the run ends")
                .arg(m_methodName));
        return false;
    }
    // CommitPage needs the value from the time of asking, because commitHead clears m_firstSync.
    next.firstSync = m_firstSync;
    *request = next;
    return true;
}

bool KxSyncDataDBLoader::CommitPage(const SyncPageInfo* info, const QSharedPointer<SyncPageRequest>& request)
{
    if (!info || !request || m_records.isEmpty())
        return false;
    const Position before = position();
    const bool headAnswer
        = request->firstSync || m_records.size() == 1 || request->begin == m_records.at(0).SynEndTime;
    const bool committed = headAnswer ? commitHead(*info, *request) : commitGap(*info, *request);
    if (committed) {
        // For example, with m_firstSync already false, a single window ending at 12:00 and a last
        // page whose endTime is again 12:00 change nothing, and the same request would follow
        // endlessly.
        if (position() == before)
            m_stalledPage = AskedPage { request->begin, request->end, request->pageIndex };
        else
            m_stalledPage.reset();
    }
    return committed;
}

bool KxSyncDataDBLoader::commitHead(const SyncPageInfo& info, const SyncPageRequest& request)
{
    if (request.begin != m_records.at(0).SynEndTime)
        return false;
    m_firstSync = false;
    // With 2500 rows and a page size of 1000, page 1 gives 2500 > 1000 and more follow; page 3
    // gives 2500 > 3000 and is the last. The product is taken in 64 bits so that it cannot
    // overflow an int.
    const bool morePages = qint64(info.count) > qint64(info.size) * info.index;
    if (morePages) {
        // The older window keeps its end, so the span up to the new zero-length head stays
        // recorded as unfinished. Extending the older window now would make an interrupted run
        // skip the remaining pages.
        AddRecord(0, info.endTime, info.endTime);
        ++m_pageIndex;
    } else {
        // An empty answer leaves the window alone; clearing m_firstSync above is what lets
        // IsComplete accept it.
        if (info.count > 0) {
            m_records[0].SynEndTime = info.endTime;
            UpdateUserSynRecord(m_records.at(0));
        }
        m_pageIndex = 1;
    }
    return true;
}

bool KxSyncDataDBLoader::commitGap(const SyncPageInfo& info, const SyncPageRequest& request)
{
    if (m_records.size() < 2)
        return false;
    UserSynRecord& head = m_records[0];
    UserSynRecord& older = m_records[1];
    // Mirrors the choice of end in PrepareRequest, so an answer whose request no longer fits the
    // windows is refused before anything changes.
    const QDateTime expectedEnd = request.pageIndex == 1 ? head.SynBeginTime : head.SynEndTime;
    if (request.begin != older.SynEndTime || request.end != expectedEnd)
        return false;
    const bool morePages = qint64(info.count) > qint64(info.size) * info.index;
    if (morePages) {
        // The moved begin matters after a restart: a new loader starts at page 1 and ends its gap
        // request there. The paging now under way uses the head's end and is not disturbed.
        if (info.startTime != info.endTime && m_pageIndex > 1) {
            head.SynBeginTime = info.endTime;
            UpdateUserSynRecord(head);
        }
        ++m_pageIndex;
    } else {
        // The gap is closed, so the older window takes over the head's end. Its row is extended
        // before the head's row is deleted: stopping in between leaves both rows, not a lost span.
        older.SynEndTime = head.SynEndTime;
        UpdateUserSynRecord(older);
        // Must come before removeFirst, because head refers to the list entry.
        DeleteUserSynReocrd(head);
        m_records.removeFirst();
        m_pageIndex = 1;
    }
    return true;
}

bool KxSyncDataDBLoader::IsComplete()
{
    // A window from epoch to epoch counts only once an answer has cleared m_firstSync; otherwise a
    // new key would look complete before its first request.
    const bool complete = m_records.size() == 1 && m_records.at(0).SynBeginTime == epoch()
        && (m_records.at(0).SynEndTime != epoch() || !m_firstSync);
    if (complete)
        m_stalledPage.reset(); // the run ends here
    return complete;
}

void KxSyncDataDBLoader::QueryUserSynReocrd()
{
    m_records.clear();
    // The stored text runs from year to millisecond with fixed widths, so sorting it as text sorts
    // by time and puts the head first.
    WindowStatement statement(m_accountId, "KxSyncDataDBLoader::QueryUserSynReocrd",
        QStringLiteral("SELECT SynRecordID, SynBeginTime, SynEndTime, SynMethodName FROM KxUserSynRecord "
                       "WHERE SynMethodName = :name ORDER BY SynBeginTime DESC"));
    statement.bind(QStringLiteral(":name"), m_methodName);
    // Runs inside run() with the mutex held, so the rows are read before another statement can use
    // the connection.
    statement.run([this, &statement](QSqlQuery& query) {
        QString read;
        while (query.next()) {
            const QSqlRecord row = query.record();
            for (int column = 0; column < row.count(); ++column)
                read += QStringLiteral("[%1: %2], ").arg(row.fieldName(column), row.value(column).toString());
            m_records.append(UserSynRecord { QUuid(query.value(0).toString()), query.value(3).toString(),
                parseTime(query.value(1).toString()), parseTime(query.value(2).toString()) });
        }
        statement.log(read);
    });
}

void KxSyncDataDBLoader::InsertUserSynRecord(const UserSynRecord& record)
{
    WindowStatement statement(m_accountId, "KxSyncDataDBLoader::InsertUserSynRecord",
        QStringLiteral("INSERT INTO KxUserSynRecord (SynRecordID, SynBeginTime, SynEndTime, SynMethodName) "
                       "VALUES (:id, :begintime, :endtime, :name)"));
    statement.bind(QStringLiteral(":id"), record.SynRecordID.toString());
    statement.bind(QStringLiteral(":begintime"), timeText(record.SynBeginTime));
    statement.bind(QStringLiteral(":endtime"), timeText(record.SynEndTime));
    statement.bind(QStringLiteral(":name"), record.SynMethodName);
    statement.run();
}

void KxSyncDataDBLoader::UpdateUserSynRecord(const UserSynRecord& record)
{
    // The row is found by its id alone, which stays the same while a window grows.
    WindowStatement statement(m_accountId, "KxSyncDataDBLoader::UpdateUserSynRecord",
        QStringLiteral("UPDATE KxUserSynRecord SET SynBeginTime = :begintime, SynEndTime = :endtime "
                       "WHERE SynRecordID = :id"));
    statement.bind(QStringLiteral(":begintime"), timeText(record.SynBeginTime));
    statement.bind(QStringLiteral(":endtime"), timeText(record.SynEndTime));
    statement.bind(QStringLiteral(":id"), record.SynRecordID.toString());
    statement.run();
}

void KxSyncDataDBLoader::DeleteUserSynReocrd(const UserSynRecord& record)
{
    WindowStatement statement(m_accountId, "KxSyncDataDBLoader::DeleteUserSynReocrd",
        QStringLiteral("DELETE FROM KxUserSynRecord WHERE SynRecordID = :id"));
    statement.bind(QStringLiteral(":id"), record.SynRecordID.toString());
    statement.run();
}
