#pragma once

#include "platform/cirrolink/indicator.h"
#include "storage/kxsyncdatadbloader.h"

#include <QObject>
#include <QSharedPointer>

class KxIndicatorDBHelper;

// Brings one kind of the account's templates up to date with the cloud: types 1 (evaluation
// indicator sets), 2 (seating charts) and 3 (activity indicator sets) page by page inside their
// synchronisation window, type 4 (the segment indicator set) fetched whole. One cloud call in
// flight at a time; every run ends with exactly one updatecomplete(). A run ends on a failed or
// missing answer, a failed merge, a page the window refuses to commit, a request that cannot be
// prepared, or after kMaxPages pages, so that a cloud that keeps answering rows cannot hold it.
// GUI thread.
class KxIndicatorUpdateOperator : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPages = 100;

    KxIndicatorUpdateOperator(QObject* parent, int accountId, int type);
    ~KxIndicatorUpdateOperator() override;

    int type() const { return m_type; }
    KxSyncDataDBLoader* loader() const { return m_loader; }

    // One run: the first request is sent before this returns.
    void Start();
    void RequestPage();

    void OnIndicatorPage(const QSharedPointer<SyncPageRequest>& request,
        const velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncIndicatorInfo>& result);
    void OnSeatTablePage(const QSharedPointer<SyncPageRequest>& request,
        const velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncSeatTableInfo>& result);
    void OnSegmentIndicator(
        const velmora::SharedPointer<velmora::InvokeResultOfClientSegmentIndicatorInfo>& result);

signals:
    void updatecomplete();

private:
    // After a merged or empty page: record it and go on, or end the run.
    void commitAndContinue(
        const SyncPageInfo& info, const QSharedPointer<SyncPageRequest>& request, bool empty);
    void finish();

    int m_type;
    int m_accountId;
    KxIndicatorDBHelper* m_table; // child
    KxSyncDataDBLoader* m_loader = nullptr; // child, types 1 to 3
    int m_pages = 0; // pages answered in the current run
};
