/*
 * Runs four operators side by side and joins their completions into one signal. update() clears
 * the four done flags and starts the operators; each completion slot sets its own flag and calls
 * checkComplete, which announces the end when the last flag is set.
 */
#include "templates/kxindicatorupdater.h"

#include "templates/kxindicatorupdateoperator.h"

#include <QMap>

namespace {

QMap<int, QSharedPointer<KxIndicatorUpdater>>& registry()
{
    static QMap<int, QSharedPointer<KxIndicatorUpdater>> updaters;
    return updaters;
}

} // namespace

QSharedPointer<KxIndicatorUpdater> KxIndicatorUpdater::instance(int accountId)
{
    // The map's operator[] inserts a null pointer for an account not seen before; the reference
    // then lets the new updater be stored in that same entry.
    QSharedPointer<KxIndicatorUpdater>& updater = registry()[accountId];
    if (!updater)
        updater = QSharedPointer<KxIndicatorUpdater>::create(accountId);
    return updater;
}

KxIndicatorUpdater::KxIndicatorUpdater(int accountId)
    : m_accountId(accountId)
    , m_activity(new KxIndicatorUpdateOperator(this, accountId, 3))
    , m_segment(new KxIndicatorUpdateOperator(this, accountId, 4))
    , m_seatTable(new KxIndicatorUpdateOperator(this, accountId, 2))
    , m_evaluation(new KxIndicatorUpdateOperator(this, accountId, 1))
{
    connect(m_activity, &KxIndicatorUpdateOperator::updatecomplete, this,
        &KxIndicatorUpdater::OnActiveIndicatorComplete);
    connect(m_segment, &KxIndicatorUpdateOperator::updatecomplete, this,
        &KxIndicatorUpdater::OnSegmentIndicatorComplete);
    connect(m_seatTable, &KxIndicatorUpdateOperator::updatecomplete, this,
        &KxIndicatorUpdater::OnSeatTableComplete);
    connect(m_evaluation, &KxIndicatorUpdateOperator::updatecomplete, this,
        &KxIndicatorUpdater::OnEvaluateIndicatorComplete);
}

KxIndicatorUpdater::~KxIndicatorUpdater()
{
    // The operators are children and are deleted only by the QObject base destructor, after this
    // class's own part is gone. Cutting the connections first keeps their signals from reaching
    // the slots in between.
    disconnect(m_activity, nullptr, this, nullptr);
    disconnect(m_segment, nullptr, this, nullptr);
    disconnect(m_seatTable, nullptr, this, nullptr);
    disconnect(m_evaluation, nullptr, this, nullptr);
}

void KxIndicatorUpdater::update()
{
    if (m_running)
        return;
    // The running mark and the cleared flags must come before the first Start, since an operator
    // can complete inside it. If the activity operator did so and the flags were cleared
    // afterwards, its report would be lost and m_running would stay true, blocking later updates.
    m_running = true;
    m_activityDone = m_segmentDone = m_seatTableDone = m_evaluationDone = false;
    m_activity->Start();
    m_segment->Start();
    m_seatTable->Start();
    m_evaluation->Start();
}

void KxIndicatorUpdater::OnActiveIndicatorComplete()
{
    m_activityDone = true;
    checkComplete();
}

void KxIndicatorUpdater::OnSegmentIndicatorComplete()
{
    m_segmentDone = true;
    checkComplete();
}

void KxIndicatorUpdater::OnSeatTableComplete()
{
    m_seatTableDone = true;
    checkComplete();
}

void KxIndicatorUpdater::OnEvaluateIndicatorComplete()
{
    m_evaluationDone = true;
    checkComplete();
}

void KxIndicatorUpdater::checkComplete()
{
    if (!m_running || !(m_activityDone && m_segmentDone && m_seatTableDone && m_evaluationDone))
        return;
    // Cleared before the signal, so that a handler can call update() at once and start a new run.
    m_running = false;
    emit updatecomplete();
}
