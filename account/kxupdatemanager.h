#pragma once

#include "storage/kxdataupdateritem.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>

// Runs the background updaters of one account: each at once when it is added, then all of them
// every 120000 ms, counted from the end of the previous round. Every account that signs in keeps
// its manager and timer for the rest of the process; a round for an account that is not the
// signed-in one does nothing, so no request goes out under another account's authorisation.
// GUI thread only.
class KxUpdateManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 120000;

    // The account's manager, made on first request. The registry is released while the
    // application object is being destroyed, so that no timer outlives it.
    static QSharedPointer<KxUpdateManager> instance(int accountId);

    int accountId() const { return m_accountId; }
    const QList<QSharedPointer<KxDataUpdaterItem>>& items() const { return m_items; }
    bool isTimerActive() const { return m_timer->isActive(); }

    // Ignored when the manager holds this updater already; otherwise kept, run at once and the
    // timer started when idle (a running timer keeps its phase).
    void Add(const QSharedPointer<KxDataUpdaterItem>& item);

    // For an account announced before its session exists (the saved account at start-up): updaters
    // are kept as they are added, but no round runs, so nothing asks the cloud without the session's
    // authorisation. Stop ends a hold too.
    void Hold();
    // The session is there: a held manager runs a round over its updaters at once, and the timer
    // counts from it. Nothing when not held.
    void Release();
    bool isHeld() const { return m_held; }

    // Ends the account's synchronisation (another account signed in, or this one signed out): the
    // timer stops and the updaters are let go, so no round runs until they are added again, which
    // runs each at once as for a new manager. A run in progress ends on its own.
    void Stop();

public slots:
    // One round over every updater, in the order they were added.
    void OnTimerEvent();

private:
    explicit KxUpdateManager(int accountId);
    bool serving() const;

    int m_accountId;
    QTimer* m_timer; // child
    QList<QSharedPointer<KxDataUpdaterItem>> m_items; // each at most once
    bool m_held = false;
};
