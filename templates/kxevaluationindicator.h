#pragma once

#include "templates/kxindicatorgeneralattribute.h"
#include "templates/kxownershipregistry.h"

class KxFirstLevelEvaluationIndicatorModel;

// An evaluation indicator set: the criteria by which a lesson is scored, as a model of first-level
// criteria, each with a model of scored second-level criteria. The set owns its first-level model.
// Its document is a JSON array of first-level objects.
class KxEvaluationIndicator : public KxIndicatorGeneralAttribute, public KxItemHolder {
    Q_OBJECT
    Q_PROPERTY(KxFirstLevelEvaluationIndicatorModel* firstLevelIndicatorModel READ firstLevelIndicatorModel
            WRITE setFirstLevelIndicatorModel NOTIFY firstLevelIndicatorModelChanged)
public:
    explicit KxEvaluationIndicator(QObject* parent = nullptr);
    ~KxEvaluationIndicator() override;

    // Registers the metatypes of the set, its two models and their items.
    static void registerTypes();

    // Makes the first-level model when the set has none; every creator of a set calls it first.
    void CreateFirstLevelModel();

    // Appends the criteria of an array document to the first-level model (made when missing); a
    // document that is not an array adds nothing. A set is read once, right after it is made.
    void FromJson(const QJsonDocument& document) override;
    QJsonDocument ToJson() override;

    KxFirstLevelEvaluationIndicatorModel* firstLevelIndicatorModel() const { return m_model; }

public slots:
    // Takes over the model (from the set that held it, if any); the model held before is deleted
    // later. A model that belongs to a QObject parent is refused.
    void setFirstLevelIndicatorModel(KxFirstLevelEvaluationIndicatorModel* firstLevelIndicatorModel);

signals:
    void firstLevelIndicatorModelChanged(KxFirstLevelEvaluationIndicatorModel* firstLevelIndicatorModel);

protected:
    void surrender(QObject* item) override;

private:
    KxFirstLevelEvaluationIndicatorModel* m_model = nullptr;
};
