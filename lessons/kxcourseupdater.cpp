#include "lessons/kxcourseupdater.h"

#include "account/kxaccountdetails.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxlessonupgrade.h"
#include "lessons/kxlessonwithdrawals.h"

#include <QDebug>
#include <QMap>
#include <QPointer>

const QString KxCourseUpdater::kLoaderKey
    = QStringLiteral("CourseUpdater{1c811e2d-bbe1-4fcd-adb6-00aa36ebd609}");

namespace {

QMap<int, QSharedPointer<KxCourseUpdater>>& registry()
{
    static QMap<int, QSharedPointer<KxCourseUpdater>> updaters;
    return updaters;
}

bool signedIn(int accountId)
{
    return KxAccountDetails::instance()->accountId() == accountId;
}

} // namespace

QSharedPointer<KxCourseUpdater> KxCourseUpdater::instance(int accountId)
{
    QSharedPointer<KxCourseUpdater>& updater = registry()[accountId];
    if (!updater)
        updater = QSharedPointer<KxCourseUpdater>::create(accountId);
    return updater;
}

KxCourseUpdater::KxCourseUpdater(int accountId)
    : m_accountId(accountId)
    , m_table(new KxCourseDBHelper(this))
{
    m_table->setAccountId(accountId);
    // Before the loader reads its windows: the step may forget them.
    KxLessonUpgrade::run(accountId, kLoaderKey);
    InitLoader();
}

KxCourseUpdater::~KxCourseUpdater() = default;

bool KxCourseUpdater::InitLoader()
{
    if (!m_loader) {
        m_loader = new KxSyncDataDBLoader(this);
        m_loader->Init(m_accountId, kLoaderKey);
    }
    return true;
}

void KxCourseUpdater::update()
{
    if (m_running)
        return;
    if (!m_loader || !signedIn(m_accountId)) {
        // Nothing runs: no request may go out for an account that is not signed in.
        emit updatecomplete();
        return;
    }
    m_running = true;
    m_pages = 0;
    // Withdrawals the cloud has not answered yet are asked for again first; until it answers, the
    // merge keeps their lessons out of the tables and the list.
    KxLessonWithdrawals(m_accountId).retry();
    DoUpdate();
}

void KxCourseUpdater::DoUpdate()
{
    if (m_pages >= kMaxPages || !signedIn(m_accountId)) {
        DealUpdateComplete();
        return;
    }
    auto request = QSharedPointer<SyncPageRequest>::create();
    if (!m_loader->PrepareRequest(request)) {
        DealUpdateComplete();
        return;
    }
    ++m_pages;
    const QDateTime begin = request->begin;
    const QDateTime end = request->end;
    const int pageIndex = request->pageIndex;
    const int pageSize = request->pageSize;
    const QPointer<KxCourseUpdater> self(this);
    velmora::syncdata::LoadCourseListByAccount(QSharedPointer<bool>(), &m_accountId, &begin,
        end.isValid() ? &end : nullptr, &pageIndex, &pageSize,
        [self, request](velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncCourseInfo> result) {
            qDebug() << "KxCourseUpdater::DoUpdate"
                     << "LoadCourseListByAccount answered";
            if (self)
                self->DealSyncdata(request, result);
        });
}

void KxCourseUpdater::DealSyncdata(const QSharedPointer<SyncPageRequest>& request,
    const velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncCourseInfo>& result)
{
    if (!result || !result->getSuccess() || !result->getData()) {
        DealUpdateComplete();
        return;
    }
    const auto page = result->getData();
    const SyncPageInfo info = SyncPageInfo::of(page);
    const bool empty = page->getItems().isEmpty();
    // A page that cannot be merged is asked for again by the next run.
    if (!empty && m_table->Save(m_accountId, page) < 0) {
        DealUpdateComplete();
        return;
    }
    // A page the window does not take would be asked for again and again.
    if (!m_loader->CommitPage(&info, request)) {
        DealUpdateComplete();
        return;
    }
    if (empty && m_loader->IsComplete()) {
        qDebug() << "KxCourseUpdater::DealSyncdata"
                 << "DealUpdateComplete();";
        DealUpdateComplete();
        return;
    }
    qDebug() << "KxCourseUpdater::DealSyncdata"
             << "DoUpdate();";
    DoUpdate();
}

void KxCourseUpdater::DealUpdateComplete()
{
    m_running = false;
    emit updatecomplete();
}
