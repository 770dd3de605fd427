#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUuid>

#include <optional>

// The next page that an updater asks the cloud for; made new for every page and kept until its
// answer has been committed.
struct SyncPageRequest {
    QDateTime begin;
    QDateTime end; // stays null when the request asks for everything after begin
    qint16 pageIndex = 0;
    qint16 pageSize = 0; // 1000 once prepared
    bool firstSync = true; // the loader's firstSync when the request was prepared
};

// One successful page answer, as the updater reads it from the cloud.
struct SyncPageInfo {
    int count = 0; // rows in the whole window
    QDateTime startTime;
    QDateTime endTime;
    int index = 0; // the page answered
    int size = 0; // the page size answered

    // The figures of a cloud page (any SyncPagedListOf<T>).
    template <class Page> static SyncPageInfo of(const Page& page)
    {
        SyncPageInfo info;
        info.count = page->getCount();
        info.startTime = page->getStartTime();
        info.endTime = page->getEndTime();
        info.index = page->getIndex();
        info.size = page->getSize();
        return info;
    }
};

// One time window of a key that has been fetched completely.
struct UserSynRecord {
    QUuid SynRecordID;
    QString SynMethodName;
    QDateTime SynBeginTime;
    QDateTime SynEndTime;
};

// The synchronisation windows of one account and one updater key, kept in the account's table
// KxUserSynRecord, turned into the next page request and advanced by every committed answer.
// A window from the epoch to T says that every change up to T has been fetched; while an answer
// announces more than one page, a second window at the head marks the span still being paged.
//
// How an updater uses it: Init once; for each page make a SyncPageRequest and PrepareRequest it
// (false: send nothing, end the run); send begin, end, pageIndex and pageSize; on a successful
// answer fill a SyncPageInfo; an empty page: CommitPage, then IsComplete (true ends the run, false
// asks for the next page); a page with items: merge them, then CommitPage and ask for the next
// page. A failed answer ends the run and leaves the windows as they are.
//
// A run cannot go on forever: when a committed page changed neither the windows nor the page
// position, PrepareRequest refuses to ask for that same page again in that run.
//
// GUI thread (where the cloud answers arrive); each statement holds the connection's mutex.
// Without a database the windows live in memory only.
class KxSyncDataDBLoader : public QObject {
    Q_OBJECT
public:
    static constexpr qint16 kPageSize = 1000;

    explicit KxSyncDataDBLoader(QObject* parent = nullptr);

    // Loads the key's windows of that account, latest start first; a key seen for the first time
    // gets one window from the epoch to the epoch.
    void Init(int accountId, const QString& methodName);
    // Fills the request for the next page; false when there is nothing to ask (null request, no
    // windows, or the same page again after a page that made no progress).
    bool PrepareRequest(const QSharedPointer<SyncPageRequest>& request);
    // Records one answered page of the request; false (nothing changed) when either is missing or
    // the request does not match the windows.
    bool CommitPage(const SyncPageInfo* info, const QSharedPointer<SyncPageRequest>& request);
    // True when one window from the epoch remains and something was fetched or answered.
    bool IsComplete();

    int accountId() const { return m_accountId; }
    QString methodName() const { return m_methodName; }
    int pageIndex() const { return m_pageIndex; }
    bool firstSync() const { return m_firstSync; }
    const QList<UserSynRecord>& records() const { return m_records; }

    // 1970-01-01 00:00:00 UTC as a local date-time.
    static QDateTime epoch();
    // The stored text form of a window's times, "yyyy-MM-dd HH:mm:ss.zzz" in local time.
    static QString timeText(const QDateTime& time);
    // A stored time; any text within a day of the epoch is the epoch (written in another zone).
    static QDateTime parseTime(const QString& text);

private:
    struct Position {
        QList<UserSynRecord> records;
        int pageIndex;
        bool firstSync;
        bool operator==(const Position& other) const;
    };
    struct AskedPage {
        QDateTime begin;
        QDateTime end;
        qint16 pageIndex;
    };

    void AddRecord(int position, const QDateTime& begin, const QDateTime& end);
    void foldOverlappingWindows();
    bool commitHead(const SyncPageInfo& info, const SyncPageRequest& request);
    bool commitGap(const SyncPageInfo& info, const SyncPageRequest& request);
    Position position() const;

    void QueryUserSynReocrd();
    void InsertUserSynRecord(const UserSynRecord& record);
    void UpdateUserSynRecord(const UserSynRecord& record);
    void DeleteUserSynReocrd(const UserSynRecord& record);

    int m_accountId = 0;
    QString m_methodName;
    int m_pageIndex = 1;
    bool m_firstSync = true;
    QList<UserSynRecord> m_records;
    std::optional<AskedPage> m_stalledPage; // the page whose commit made no progress
};
