/*
 * Holds one first-level model and leaves the reading and writing of criteria to it. The model is
 * made on demand by CreateFirstLevelModel and installed through setFirstLevelIndicatorModel, so a
 * new model takes the same ownership and signal path as one given from outside. After surrender
 * the set has no model until one is made or set again.
 */
#include "templates/kxevaluationindicator.h"

#include "templates/kxfirstlevelevaluationindicatoritem.h"
#include "templates/kxfirstlevelevaluationindicatormodel.h"
#include "templates/kxsecondlevelevaluationindicatoritem.h"
#include "templates/kxsecondlevelevaluationindicatormodel.h"

#include <QJsonArray>

KxEvaluationIndicator::KxEvaluationIndicator(QObject* parent)
    : KxIndicatorGeneralAttribute(parent)
{
}

KxEvaluationIndicator::~KxEvaluationIndicator()
{
    // The claim is given up while the pointer is still valid, then the model is deleted at once
    // and not later.
    KxOwnershipRegistry::release(this, m_model);
    delete m_model;
}

void KxEvaluationIndicator::registerTypes()
{
    qRegisterMetaType<KxEvaluationIndicator*>("KxEvaluationIndicator*");
    qRegisterMetaType<KxFirstLevelEvaluationIndicatorModel*>("KxFirstLevelEvaluationIndicatorModel*");
    qRegisterMetaType<KxFirstLevelEvaluationIndicatorItem*>("KxFirstLevelEvaluationIndicatorItem*");
    qRegisterMetaType<KxSecondLevelEvaluationIndicatorModel*>("KxSecondLevelEvaluationIndicatorModel*");
    qRegisterMetaType<KxSecondLevelEvaluationIndicatorItem*>("KxSecondLevelEvaluationIndicatorItem*");
}

void KxEvaluationIndicator::CreateFirstLevelModel()
{
    if (!m_model)
        setFirstLevelIndicatorModel(new KxFirstLevelEvaluationIndicatorModel);
}

void KxEvaluationIndicator::FromJson(const QJsonDocument& document)
{
    // Reading into a set whose creator forgot the model must not lose the content.
    CreateFirstLevelModel();
    // The model appends, so reading the same two-element array twice would leave four criteria.
    // The pointer is used unchecked because the call above has just provided a model.
    m_model->FromJson(document.array());
}

QJsonDocument KxEvaluationIndicator::ToJson()
{
    // Without a model the result is still an array document, an empty one, which FromJson can read
    // back.
    return QJsonDocument(m_model ? m_model->ToJson() : QJsonArray());
}

void KxEvaluationIndicator::setFirstLevelIndicatorModel(
    KxFirstLevelEvaluationIndicatorModel* firstLevelIndicatorModel)
{
    if (KxOwnershipRegistry::exchange(this, m_model, firstLevelIndicatorModel))
        emit firstLevelIndicatorModelChanged(m_model);
}

void KxEvaluationIndicator::surrender(QObject* item)
{
    if (item != m_model)
        return;
    // Cleared before the signal, so a listener that reads the property gets null. The model is not
    // deleted, as it now belongs elsewhere.
    m_model = nullptr;
    emit firstLevelIndicatorModelChanged(nullptr);
}
