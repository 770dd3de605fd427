/*
 * Fits the general template store to evaluation indicator sets. evaluationTraits describes what is
 * particular to them, including a prepare step that gives a set its first-level model, and the
 * constructor passes this to KxTemplateStoreModel. The public methods forward to that base, while
 * instance and Destroy manage the single object through s_instance.
 */
#include "templates/kxevaluationindicatorstoremodel.h"

#include "platform/cirrolink/evaluateindicator.h"
#include "templates/kxindicatorcloudcalls.h"

#include <QMetaType>

KxEvaluationIndicatorStoreModel* KxEvaluationIndicatorStoreModel::s_instance = nullptr;

namespace {

KxTemplateStoreTraits evaluationTraits()
{
    // The calls are matched by position: item creator, add, update, delete, set default, cancel
    // default. Where two share a signature, the compiler cannot notice a swap.
    KxTemplateStoreTraits t = indicatorCloudCalls<velmora::IndicatorItem>(&velmora::CreateIndicatorItem,
        &velmora::evaluateindicator::Add, &velmora::evaluateindicator::Update,
        &velmora::evaluateindicator::Delete, &velmora::evaluateindicator::SetDefault,
        &velmora::evaluateindicator::CancelDefaulte);
    // The activity store uses 3 with the same velmora::IndicatorItem type, so the number and the
    // cloud calls are what keep the two kinds apart.
    t.type = 1;
    t.className = QStringLiteral("KxEvaluationIndicatorStoreModel");
    t.addFailed = QStringLiteral("新建评价指标失败");
    t.updateFailed = QStringLiteral("保存评价指标失败");
    t.deleteFailed = QStringLiteral("删除评价指标失败");
    t.setDefaultFailed = QStringLiteral("设置评价指标默认值失败");
    t.cancelDefaultFailed = QStringLiteral("取消评价指标默认值失败");
    t.makeTemplate = [] { return new KxEvaluationIndicator; };
    // Nothing may read or fill a set before it has its first-level model.
    t.prepare = [](KxIndicatorGeneralAttribute* set) {
        // Repeating this on a set that already has a model changes nothing, so its criteria are
        // kept. The cast is valid because makeTemplate above creates only evaluation sets.
        static_cast<KxEvaluationIndicator*>(set)->CreateFirstLevelModel();
    };
    return t;
}

} // namespace

KxEvaluationIndicatorStoreModel::KxEvaluationIndicatorStoreModel()
    : KxTemplateStoreModel(evaluationTraits())
{
}

KxEvaluationIndicatorStoreModel* KxEvaluationIndicatorStoreModel::instance()
{
    return instanceOf(s_instance);
}

void KxEvaluationIndicatorStoreModel::Destroy()
{
    destroyOf(s_instance, QStringLiteral("KxEvaluationIndicatorStoreModel"));
}

void KxEvaluationIndicatorStoreModel::registerTypes()
{
    qRegisterMetaType<KxEvaluationIndicatorStoreModel*>("KxEvaluationIndicatorStoreModel*");
    // This goes to the evaluation set's own registration, which also covers both models and their
    // items.
    KxEvaluationIndicator::registerTypes();
}

KxEvaluationIndicator* KxEvaluationIndicatorStoreModel::createIndicator()
{
    // The base returns a general template pointer; the factory in the traits guarantees the type
    // behind it.
    return static_cast<KxEvaluationIndicator*>(createTemplate());
}

void KxEvaluationIndicatorStoreModel::cancelCreateIndicator()
{
    cancelCreateTemplate();
}

void KxEvaluationIndicatorStoreModel::finishCreateIndicator()
{
    finishCreateTemplate();
}

void KxEvaluationIndicatorStoreModel::saveIndicator(KxEvaluationIndicator* indicator)
{
    saveTemplate(indicator);
}

void KxEvaluationIndicatorStoreModel::saveAsIndicator(KxEvaluationIndicator* indicator)
{
    saveAsTemplate(indicator);
}

void KxEvaluationIndicatorStoreModel::reloadData()
{
    reloadTemplates();
}

void KxEvaluationIndicatorStoreModel::remove(KxIndicatorGeneralAttribute* item)
{
    // Without the class name this would call itself, since the method overrides the base's remove.
    KxTemplateStoreModel::remove(item);
}

void KxEvaluationIndicatorStoreModel::changeDefault(KxIndicatorGeneralAttribute* item)
{
    // The qualified name reaches the base implementation and avoids endless recursion here too.
    KxTemplateStoreModel::changeDefault(item);
}
