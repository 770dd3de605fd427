#pragma once

#include "templates/kxindicatorgeneralattribute.h"
#include "templates/kxownershipregistry.h"

class KXSeatsModel;

// A seating-chart template: the template attributes and one seating chart, which the template owns.
// Its document is the chart's JSON object.
class KxSeatsTable : public KxIndicatorGeneralAttribute, public KxItemHolder {
    Q_OBJECT
    Q_PROPERTY(KXSeatsModel* seatsTableModel READ seatsTableModel WRITE setSeatsTableModel NOTIFY
            seatsTableModelChanged)
public:
    explicit KxSeatsTable(QObject* parent = nullptr);
    ~KxSeatsTable() override;

    // Refills the held chart (made, unannounced, when there is none), so QML keeps the same model
    // and sees its rows replaced. A document that is not an object reads as an empty chart.
    void FromJson(const QJsonDocument& document) override;
    // The chart's object, its students numbered 1 to n; an empty chart's form while there is no model.
    QJsonDocument ToJson() override;
    // Replaces the held chart by a new one with the default layout, unannounced: the store does this
    // to a new template before QML sees it. The old chart is deleted later.
    void ResetToDefault();

    KXSeatsModel* seatsTableModel() const { return m_model; }

public slots:
    // Takes over the chart (from the template that held it, if any); the chart held before is
    // deleted later. A chart that belongs to a QObject parent, like an evaluation's, is refused.
    void setSeatsTableModel(KXSeatsModel* seatsTableModel);

signals:
    void seatsTableModelChanged(KXSeatsModel* seatsTableModel);

protected:
    void surrender(QObject* item) override;

private:
    KXSeatsModel* m_model = nullptr;
};
