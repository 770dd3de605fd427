/*
 * Keeps one manager per account id in a process-wide map and runs its updaters in rounds driven by
 * a timer. Adding an updater, releasing a hold and a timer tick all ask serving() first, which
 * lets updaters run only for the signed-in account and outside a hold.
 */
#include "account/kxupdatemanager.h"

#include "account/kxaccountdetails.h"

#include <QCoreApplication>
#include <QMap>

namespace {
QMap<int, QSharedPointer<KxUpdateManager>>& registry()
{
    static QMap<int, QSharedPointer<KxUpdateManager>> managers;
    return managers;
}

void releaseRegistry()
{
    registry().clear();
}
} // namespace

KxUpdateManager::KxUpdateManager(int accountId)
    : m_accountId(accountId)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(kIntervalMs);
    // A coarse timer of this length would round each round's start to whole seconds.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &KxUpdateManager::OnTimerEvent);
}

QSharedPointer<KxUpdateManager> KxUpdateManager::instance(int accountId)
{
    QMap<int, QSharedPointer<KxUpdateManager>>& managers = registry();
    QSharedPointer<KxUpdateManager>& manager = managers[accountId];
    if (!manager) {
        // The lookup above has already inserted an empty entry, so a size of 1 means that this is
        // the first manager; the clean-up is registered with it and not again for each further
        // account.
        if (managers.size() == 1 && QCoreApplication::instance())
            qAddPostRoutine(releaseRegistry);
        manager.reset(new KxUpdateManager(accountId));
    }
    return manager;
}

bool KxUpdateManager::serving() const
{
    return !m_held && KxAccountDetails::instance()->accountId() == m_accountId;
}

void KxUpdateManager::Add(const QSharedPointer<KxDataUpdaterItem>& item)
{
    if (!item || m_items.contains(item))
        return;
    m_items.append(item);
    if (serving())
        item->update();
    if (!m_timer->isActive())
        m_timer->start();
}

void KxUpdateManager::OnTimerEvent()
{
    m_timer->stop();
    if (serving()) {
        // The round walks a copy, so an update() that leads to Add or Stop cannot change the list
        // under the loop.
        const QList<QSharedPointer<KxDataUpdaterItem>> round = m_items;
        for (const QSharedPointer<KxDataUpdaterItem>& item : round)
            item->update();
    }
    // A stopped manager holds no updater: a tick that was already queued does not wake it again.
    if (!m_items.isEmpty())
        m_timer->start();
}

void KxUpdateManager::Hold()
{
    m_held = true;
}

void KxUpdateManager::Release()
{
    if (!m_held)
        return;
    // The hold has to be lifted before the round, because serving() is false while it lasts.
    m_held = false;
    OnTimerEvent();
}

void KxUpdateManager::Stop()
{
    m_timer->stop();
    m_items.clear();
    m_held = false;
}
