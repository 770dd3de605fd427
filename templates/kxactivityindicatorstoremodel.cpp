/*
 * Fits the general template store to activity indicator sets. activityTraits gathers the cloud
 * calls, table type, failure messages and factory, and the constructor hands them to
 * KxTemplateStoreModel, which the public methods then call under names and types of this set.
 * instance and Destroy share the static pointer s_instance.
 */
#include "templates/kxactivityindicatorstoremodel.h"

#include "platform/cirrolink/activityindicator.h"
#include "templates/kxindicatorcloudcalls.h"

#include <QMetaType>

// Null from constant initialisation, so even a call to instance during the start-up of other
// statics finds a defined value.
KxActivityIndicatorStoreModel* KxActivityIndicatorStoreModel::s_instance = nullptr;

namespace {

KxTemplateStoreTraits activityTraits()
{
    KxTemplateStoreTraits t = indicatorCloudCalls<velmora::IndicatorItem>(&velmora::CreateIndicatorItem,
        &velmora::activityindicator::Add, &velmora::activityindicator::Update,
        &velmora::activityindicator::Delete, &velmora::activityindicator::SetDefault,
        &velmora::activityindicator::CancelDefaulte);
    t.type = 3;
    t.className = QStringLiteral("KxActivityIndicatorStoreModel");
    t.addFailed = QStringLiteral("新建活动指标失败");
    t.updateFailed = QStringLiteral("保存活动指标失败");
    t.deleteFailed = QStringLiteral("删除活动指标失败");
    t.setDefaultFailed = QStringLiteral("设置活动指标默认值失败");
    t.cancelDefaultFailed = QStringLiteral("取消活动指标默认值失败");
    // The new set has no QObject parent. No prepare step is given, because an activity set is
    // usable at once with its empty list, whereas an evaluation set first needs a model.
    t.makeTemplate = [] { return new KxActivityIndicator; };
    return t;
}

} // namespace

KxActivityIndicatorStoreModel::KxActivityIndicatorStoreModel()
    : KxTemplateStoreModel(activityTraits())
{
}

KxActivityIndicatorStoreModel* KxActivityIndicatorStoreModel::instance()
{
    return instanceOf(s_instance);
}

void KxActivityIndicatorStoreModel::Destroy()
{
    destroyOf(s_instance, QStringLiteral("KxActivityIndicatorStoreModel"));
}

void KxActivityIndicatorStoreModel::registerTypes()
{
    qRegisterMetaType<KxActivityIndicatorStoreModel*>("KxActivityIndicatorStoreModel*");
    KxIndicatorGeneralAttribute::registerTypes();
}

KxActivityIndicator* KxActivityIndicatorStoreModel::createIndicator()
{
    // The downcast holds because makeTemplate in the traits creates only KxActivityIndicator
    // objects.
    return static_cast<KxActivityIndicator*>(createTemplate());
}

void KxActivityIndicatorStoreModel::cancelCreateIndicator()
{
    cancelCreateTemplate();
}

void KxActivityIndicatorStoreModel::finishCreateIndicator()
{
    finishCreateTemplate();
}

void KxActivityIndicatorStoreModel::saveIndicator(KxActivityIndicator* indicator)
{
    saveTemplate(indicator);
}

void KxActivityIndicatorStoreModel::saveAsIndicator(KxActivityIndicator* indicator)
{
    saveAsTemplate(indicator);
}

void KxActivityIndicatorStoreModel::reloadData()
{
    reloadTemplates();
}

void KxActivityIndicatorStoreModel::remove(KxIndicatorGeneralAttribute* item)
{
    // The base class must be named: a plain remove(item) would call this override again and
    // recurse without end.
    KxTemplateStoreModel::remove(item);
}

void KxActivityIndicatorStoreModel::changeDefault(KxIndicatorGeneralAttribute* item)
{
    // Qualified for the same reason as in remove, as this method overrides the one it calls.
    KxTemplateStoreModel::changeDefault(item);
}
