#pragma once

#include "templates/kxindicatorgeneralitem.h"
#include "templates/kxownershipregistry.h"

class KxSecondLevelEvaluationIndicatorModel;

// A first-level evaluation criterion: a name and the model of its second-level criteria, which it
// owns. Document form: {"name": string, "secondClassIndicatorSuit": [second-level objects]}.
class KxFirstLevelEvaluationIndicatorItem : public KxIndicatorGeneralItem, public KxItemHolder {
    Q_OBJECT
    Q_PROPERTY(KxSecondLevelEvaluationIndicatorModel* secondLevelIndicatorModel READ secondLevelIndicatorModel
            WRITE setSecondLevelIndicatorModel NOTIFY secondLevelIndicatorModelChanged)
public:
    explicit KxFirstLevelEvaluationIndicatorItem(QObject* parent = nullptr);
    ~KxFirstLevelEvaluationIndicatorItem() override;

    // Makes the second-level model when the item has none.
    void CreateSecondLevelModel();

    // Appends the criteria of "secondClassIndicatorSuit" (none when it is not an array).
    void FromJson(const QJsonObject& object) override;
    QJsonObject ToJson() override;

    KxSecondLevelEvaluationIndicatorModel* secondLevelIndicatorModel() const { return m_model; }

public slots:
    // Takes over the model (from the item that held it, if any); the model held before is deleted
    // later. A model that belongs to a QObject parent is refused.
    void setSecondLevelIndicatorModel(KxSecondLevelEvaluationIndicatorModel* secondLevelIndicatorModel);

signals:
    void secondLevelIndicatorModelChanged(KxSecondLevelEvaluationIndicatorModel* secondLevelIndicatorModel);

protected:
    void surrender(QObject* item) override;

private:
    KxSecondLevelEvaluationIndicatorModel* m_model = nullptr;
};
