/*
 * Pairs a criterion's name with an owned model of second-level criteria, to which it leaves the
 * JSON array. Reading makes the model when there is none, and the setter and surrender keep
 * m_model in step with its ownership.
 */
#include "templates/kxfirstlevelevaluationindicatoritem.h"

#include "templates/kxsecondlevelevaluationindicatormodel.h"

KxFirstLevelEvaluationIndicatorItem::KxFirstLevelEvaluationIndicatorItem(QObject* parent)
    : KxIndicatorGeneralItem(parent)
{
}

KxFirstLevelEvaluationIndicatorItem::~KxFirstLevelEvaluationIndicatorItem()
{
    // Ownership is given up before the immediate delete, while the address still names a live
    // model.
    KxOwnershipRegistry::release(this, m_model);
    delete m_model;
}

void KxFirstLevelEvaluationIndicatorItem::CreateSecondLevelModel()
{
    if (!m_model)
        setSecondLevelIndicatorModel(new KxSecondLevelEvaluationIndicatorModel);
}

void KxFirstLevelEvaluationIndicatorItem::FromJson(const QJsonObject& object)
{
    setName(object.value(QStringLiteral("name")).toString());
    CreateSecondLevelModel();
    // A missing or non-array value reads as an empty array, so the item still ends up with a
    // model. Criteria already in it stay.
    m_model->FromJson(object.value(QStringLiteral("secondClassIndicatorSuit")).toArray());
}

QJsonObject KxFirstLevelEvaluationIndicatorItem::ToJson()
{
    QJsonObject object = KxIndicatorGeneralItem::ToJson();
    // The key is written even without a model, as an empty array, unlike the optional suit of an
    // activity item.
    object.insert(QStringLiteral("secondClassIndicatorSuit"), m_model ? m_model->ToJson() : QJsonArray());
    return object;
}

void KxFirstLevelEvaluationIndicatorItem::setSecondLevelIndicatorModel(
    KxSecondLevelEvaluationIndicatorModel* secondLevelIndicatorModel)
{
    if (KxOwnershipRegistry::exchange(this, m_model, secondLevelIndicatorModel))
        emit secondLevelIndicatorModelChanged(m_model);
}

void KxFirstLevelEvaluationIndicatorItem::surrender(QObject* item)
{
    // Only the model held now matters; any other object leaves the item unchanged and silent.
    if (item != m_model)
        return;
    m_model = nullptr;
    emit secondLevelIndicatorModelChanged(nullptr);
}
