/*
 * Supplies the generic template store with what is particular to seating charts: the cloud calls,
 * the failure texts and a factory for new charts. The traits are built once, when the constructor
 * hands them to the base class, and the public methods pass their work on to that base. The casts
 * back to KxSeatsTable rely on the factory making nothing else.
 */
#include "templates/kxseatstablestoremodel.h"

#include "platform/cirrolink/seattable.h"
#include "templates/kxindicatorcloudcalls.h"

#include <QMetaType>

KxSeatsTableStoreModel* KxSeatsTableStoreModel::s_instance = nullptr;

namespace {

KxTemplateStoreTraits seatsTableTraits()
{
    // The null argument leaves the update call out here; t.update is filled in below, because it
    // needs the chart's guid as a separate argument.
    KxTemplateStoreTraits t = indicatorCloudCalls<velmora::SeatTableItem>(&velmora::CreateSeatTableItem,
        &velmora::seattable::Add, nullptr, &velmora::seattable::Delete, &velmora::seattable::SetDefaulte,
        &velmora::seattable::CancelDefaulte);
    // The chart's update names the chart twice: as its own argument and as the item's guid.
    t.update = [](const KxTemplateCloudFields& fields, velmora::Callback<velmora::InvokeResultOfGuid> done) {
        // Update takes the guid by pointer, so it needs a named object; this copy lives only until
        // the lambda returns.
        const QUuid id = fields.guid;
        velmora::seattable::Update(QSharedPointer<bool>(), &id,
            makeTemplateCloudItem(&velmora::CreateSeatTableItem, fields), std::move(done));
    };
    t.type = 2;
    t.className = QStringLiteral("KxSeatsTableStoreModel");
    t.addFailed = QStringLiteral("新建座次表失败");
    t.updateFailed = QStringLiteral("保存座次表失败");
    t.deleteFailed = QStringLiteral("删除座次表失败");
    t.setDefaultFailed = QStringLiteral("设置座次表默认值失败");
    t.cancelDefaultFailed = QStringLiteral("取消座次表默认值失败");
    t.makeTemplate = [] { return new KxSeatsTable; };
    t.newObjectPerCreate = true;
    t.resetToDefault
        = [](KxIndicatorGeneralAttribute* chart) { static_cast<KxSeatsTable*>(chart)->ResetToDefault(); };
    return t;
}

} // namespace

KxSeatsTableStoreModel::KxSeatsTableStoreModel()
    : KxTemplateStoreModel(seatsTableTraits())
{
}

KxSeatsTableStoreModel* KxSeatsTableStoreModel::instance()
{
    // The constructor is private; the friend declaration is what lets the base class make the
    // store.
    return instanceOf(s_instance);
}

void KxSeatsTableStoreModel::Destroy()
{
    destroyOf(s_instance, QStringLiteral("KxSeatsTableStoreModel"));
}

void KxSeatsTableStoreModel::registerTypes()
{
    qRegisterMetaType<KxSeatsTableStoreModel*>("KxSeatsTableStoreModel*");
    qRegisterMetaType<KxSeatsTable*>("KxSeatsTable*");
}

KxSeatsTable* KxSeatsTableStoreModel::createSeatsTable()
{
    return static_cast<KxSeatsTable*>(createTemplate());
}

void KxSeatsTableStoreModel::cancelCreateSeatsTable()
{
    cancelCreateTemplate();
}

void KxSeatsTableStoreModel::finishCreateSeatsTable()
{
    finishCreateTemplate();
}

void KxSeatsTableStoreModel::saveSeatsTable(KxSeatsTable* seats_table)
{
    saveTemplate(seats_table);
}

void KxSeatsTableStoreModel::saveAsSeatsTable(KxSeatsTable* seats_table)
{
    saveAsTemplate(seats_table);
}

void KxSeatsTableStoreModel::resetSeatsTable(KxSeatsTable* seats_table)
{
    resetTemplate(seats_table);
}

void KxSeatsTableStoreModel::reloadData()
{
    reloadTemplates();
}

void KxSeatsTableStoreModel::remove(KxIndicatorGeneralAttribute* item)
{
    // The qualified name reaches the base version; an unqualified call would enter this override
    // again without end.
    KxTemplateStoreModel::remove(item);
}

void KxSeatsTableStoreModel::changeDefault(KxIndicatorGeneralAttribute* item)
{
    KxTemplateStoreModel::changeDefault(item);
}
