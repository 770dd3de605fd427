#pragma once

#include "storage/kxdataupdateritem.h"

#include <QObject>
#include <QSharedPointer>

class KxIndicatorUpdateOperator;

// The account's background updater of templates: each run starts the activity, segment,
// seating-chart and evaluation operators, in this order, and announces updatecomplete() once all
// four have reported. A second update() during a run is ignored. One updater per account, made on
// the first instance() and kept until the process ends. GUI thread.
class KxIndicatorUpdater : public QObject, public KxDataUpdaterItem {
    Q_OBJECT
    Q_INTERFACES(KxDataUpdaterItem)
public:
    static QSharedPointer<KxIndicatorUpdater> instance(int accountId);

    explicit KxIndicatorUpdater(int accountId);
    ~KxIndicatorUpdater() override;

    void update() override;
    bool running() const { return m_running; }
    int accountId() const { return m_accountId; }

public slots:
    void OnActiveIndicatorComplete();
    void OnSegmentIndicatorComplete();
    void OnSeatTableComplete();
    void OnEvaluateIndicatorComplete();

signals:
    void updatecomplete();

private:
    void checkComplete();

    int m_accountId;
    bool m_running = false;
    KxIndicatorUpdateOperator* m_activity; // children
    KxIndicatorUpdateOperator* m_segment;
    KxIndicatorUpdateOperator* m_seatTable;
    KxIndicatorUpdateOperator* m_evaluation;
    bool m_activityDone = false;
    bool m_segmentDone = false;
    bool m_seatTableDone = false;
    bool m_evaluationDone = false;
};
