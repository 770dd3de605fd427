#include "templates/kxtemplatestoremodel.h"

#include "account/kxaccountdetails.h"
#include "core/kxbusyindicatorstate.h"
#include "core/kxerrormessageformatter.h"
#include "core/kxlogwriter.h"
#include "storage/kxcloudbase.h"
#include "templates/kxindicatordbhelper.h"
#include "templates/kxtemplatecloudprobe.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QQmlEngine>

namespace {

const QString kNoCloud = QStringLiteral("连接云端失败");

KxBusyIndicatorState* busy()
{
    return KxBusyIndicatorState::instance();
}

} // namespace

KxTemplateStoreModel::KxTemplateStoreModel(KxTemplateStoreTraits traits, QObject* parent)
    : KxStoreGeneralViewModel(parent)
    , m_traits(std::move(traits))
{
}

KxTemplateStoreModel::~KxTemplateStoreModel()
{
    delete m_creatingItem;
}

int KxTemplateStoreModel::currentAccountId()
{
    return KxAccountDetails::instance()->accountId();
}

bool KxTemplateStoreModel::holdsItem(const QObject* object) const
{
    return object == m_creatingItem || m_adding.contains(object);
}

void KxTemplateStoreModel::fillNew(KxIndicatorGeneralAttribute* item) const
{
    const QDateTime now = QDateTime::currentDateTime();
    item->setId(QUuid::createUuid());
    // A new seating chart keeps its empty name.
    if (!m_traits.newObjectPerCreate)
        item->setName(now.toString(QStringLiteral("yyyy/MM/dd HH:mm")));
    item->setCreateDateTime(now);
    item->setUpdateDateTime(now);
    item->setCreatorName(KxAccountDetails::instance()->realName());
}

KxIndicatorGeneralAttribute* KxTemplateStoreModel::createTemplate()
{
    if (m_traits.newObjectPerCreate)
        destroyCreatingItem();
    if (!m_creatingItem) {
        m_creatingItem = m_traits.makeTemplate();
        QQmlEngine::setObjectOwnership(m_creatingItem, QQmlEngine::CppOwnership);
    }
    // Asking again for the set being created keeps its content but gives it a new identity.
    if (m_traits.prepare)
        m_traits.prepare(m_creatingItem);
    fillNew(m_creatingItem);
    if (m_traits.newObjectPerCreate && m_traits.resetToDefault)
        m_traits.resetToDefault(m_creatingItem);
    return m_creatingItem;
}

void KxTemplateStoreModel::cancelCreateTemplate()
{
    destroyCreatingItem();
}

void KxTemplateStoreModel::destroyCreatingItem()
{
    if (!m_creatingItem)
        return;
    forgetReferences(m_creatingItem);
    // Later, so that a QML binding that still reads it during this event does not dangle.
    m_creatingItem->deleteLater();
    m_creatingItem = nullptr;
}

void KxTemplateStoreModel::finishCreateTemplate()
{
    if (m_creatingItem)
        AddToCloud(m_creatingItem);
}

void KxTemplateStoreModel::saveAsTemplate(KxIndicatorGeneralAttribute* item)
{
    if (!item)
        return;
    KxIndicatorGeneralAttribute* copy = m_traits.makeTemplate();
    QQmlEngine::setObjectOwnership(copy, QQmlEngine::CppOwnership);
    if (m_traits.prepare)
        m_traits.prepare(copy);
    // A copy is a new template in every respect but its name and content.
    fillNew(copy);
    copy->setName(item->name());
    copy->FromJson(item->ToJson());
    // The store owns the copy: it is kept while its add is under way and freed by a later reload
    // once nothing lists or chooses it.
    retire(copy);
    m_adding.insert(copy);
    AddToCloud(copy);
}

KxTemplateCloudFields KxTemplateStoreModel::fieldsOf(KxIndicatorGeneralAttribute* item) const
{
    KxTemplateCloudFields fields;
    fields.guid = item->id();
    fields.accountId = currentAccountId();
    fields.contents = QString::fromUtf8(item->ToJson().toJson(QJsonDocument::Compact));
    fields.name = item->name();
    return fields;
}

template <class Result>
bool KxTemplateStoreModel::accepted(const velmora::SharedPointer<Result>& result, const QString& text)
{
    if (!result) {
        busy()->setState(KxBusyIndicatorState::kIdle);
        busy()->setMessage(KxErrorMessageFormatter::format(text, -1, kNoCloud, QString()));
        return false;
    }
    if (!result->getSuccess()) {
        busy()->setState(KxBusyIndicatorState::kIdle);
        busy()->setMessage(KxErrorMessageFormatter::format(
            text, result->getCode(), result->getMessage(), result->getDescription()));
        return false;
    }
    return true;
}

void KxTemplateStoreModel::AddToCloud(KxIndicatorGeneralAttribute* item)
{
    busy()->setState(KxBusyIndicatorState::kBusy);
    Target target { this, item, currentAccountId() };
    const QObject* key = item; // only compared, never used once the item may be gone
    m_traits.add(fieldsOf(item), [target, key](velmora::SharedPointer<velmora::InvokeResultOfGuid> result) {
        if (!target.store)
            return;
        target.store->m_adding.remove(key);
        if (!target.item)
            return;
        if (!target.current()) {
            if (result && result->getSuccess())
                target.store->keepForItsAccount(target);
            return;
        }
        if (accepted(result, target.store->m_traits.addFailed))
            target.store->onAdded(target.item);
    });
}

void KxTemplateStoreModel::saveTemplate(KxIndicatorGeneralAttribute* item)
{
    if (!item)
        return;
    busy()->setState(KxBusyIndicatorState::kBusy);
    const int accountId = currentAccountId();
    KxIndicatorDBHelper table;
    table.setAccountId(accountId);
    QString error;
    // The work is kept here first: a save that the cloud does not take, or a process that dies
    // during it, loses nothing, and the next synchronisation judges it as unsent work.
    if (!table.SaveUnsent(m_traits.type, item, item->ToJson(), &error)) {
        fail(KxErrorMessageFormatter::format(m_traits.updateFailed, -1, error, QString()));
        return;
    }
    const KxTemplateCloudState::Entry entry = table.CloudState(m_traits.type, item->id());
    item->setCloudNote(KxTemplateCloudState::note(entry));
    Target target { this, item, accountId };
    // Before the cloud's template is replaced: what became of it since this copy's base. Without
    // a base the whole history is read (a row's own time may be this machine's clock).
    const QDateTime since = entry.onlyInHere ? QDateTime() : entry.base;
    KxTemplateCloudProbe::find(accountId, m_traits.type, item->id(), since,
        [target, entry](const KxTemplateCloudProbe::Outcome& outcome) {
            if (target.current())
                target.store->onLooked(target.item, entry, outcome);
        });
}

void KxTemplateStoreModel::onLooked(KxIndicatorGeneralAttribute* item,
    const KxTemplateCloudState::Entry& entry, const KxTemplateCloudProbe::Outcome& outcome)
{
    if (!outcome.answered) {
        fail(KxErrorMessageFormatter::format(m_traits.updateFailed, -1, kNoCloud, QString()));
        return;
    }
    const auto& cloud = outcome.item;
    // An id made here that the cloud has never had goes up as a new template.
    if (entry.onlyInHere && !cloud) {
        addSaved(item, QString());
        return;
    }
    const bool available = !cloud || cloud->getAvailable();
    switch (KxCloudBase::judge(
        true, entry.baseFor(cloud.get()), available, cloud ? cloud->getUpdateTime() : QDateTime())) {
    case KxCloudBase::Verdict::TakeCloud:
    case KxCloudBase::Verdict::KeepLocal:
        updateSaved(item, cloud ? cloud->getUpdateTime() : entry.baseFor(nullptr));
        return;
    case KxCloudBase::Verdict::KeepBoth:
        keepBoth(item, cloud);
        return;
    case KxCloudBase::Verdict::DeletedInCloud:
    case KxCloudBase::Verdict::Drop:
        // Said once; the save after the words adds the work anew.
        if (entry.deletedInCloud)
            addAnew(item);
        else
            markDeletedInCloud(item);
        return;
    }
}

void KxTemplateStoreModel::fail(const QString& words)
{
    busy()->setState(KxBusyIndicatorState::kIdle);
    busy()->setMessage(words);
}

KxTemplateCloudFields KxTemplateStoreModel::recordSending(
    KxIndicatorGeneralAttribute* item, QByteArray* sent) const
{
    const KxTemplateCloudFields fields = fieldsOf(item);
    *sent = KxTemplateCloudState::sentOf(fields.name, fields.contents);
    KxIndicatorDBHelper table;
    table.setAccountId(currentAccountId());
    table.RecordSending(m_traits.type, item->id(), *sent);
    return fields;
}

void KxTemplateStoreModel::updateSaved(KxIndicatorGeneralAttribute* item, const QDateTime& base)
{
    QByteArray sent;
    const KxTemplateCloudFields fields = recordSending(item, &sent);
    Target target { this, item, currentAccountId() };
    m_traits.update(fields, [target, base, sent](velmora::SharedPointer<velmora::InvokeResultOfGuid> result) {
        if (!target.current())
            return;
        // Withdrawn between the look and the write.
        if (result && !result->getSuccess() && result->getCode() == 404) {
            target.store->markDeletedInCloud(target.item);
            return;
        }
        if (accepted(result, target.store->m_traits.updateFailed))
            target.store->onUpdated(target.item, base, sent, QString());
    });
}

void KxTemplateStoreModel::addSaved(KxIndicatorGeneralAttribute* item, const QString& words)
{
    QByteArray sent;
    const KxTemplateCloudFields fields = recordSending(item, &sent);
    Target target { this, item, currentAccountId() };
    m_traits.add(fields, [target, sent, words](velmora::SharedPointer<velmora::InvokeResultOfGuid> result) {
        if (!target.current())
            return;
        const QString failed = words.isEmpty()
            ? target.store->m_traits.addFailed
            : words + QLatin1String("; ") + target.store->m_traits.addFailed;
        if (accepted(result, failed))
            target.store->onUpdated(target.item, QDateTime(), sent, words);
    });
}

void KxTemplateStoreModel::keepBoth(
    KxIndicatorGeneralAttribute* item, const velmora::SharedPointer<velmora::SyncTemplateInfo>& cloud)
{
    KxIndicatorDBHelper table;
    table.setAccountId(currentAccountId());
    const QString keptName = KxCloudBase::keptCopyName(item->name());
    QString error;
    const QUuid kept = table.KeepApart(m_traits.type, item->id(), keptName, cloud, &error);
    if (kept.isNull()) {
        fail(KxErrorMessageFormatter::format(m_traits.updateFailed, -1, error, QString()));
        return;
    }
    // The object being edited holds this device's work: it becomes the kept copy.
    item->setId(kept);
    item->setName(keptName);
    item->setIsDefault(false);
    const QString words = KxCloudBase::keptCopyNote(keptName);
    item->setCloudNote(words);
    addSaved(item, words);
}

void KxTemplateStoreModel::markDeletedInCloud(KxIndicatorGeneralAttribute* item)
{
    KxIndicatorDBHelper table;
    table.setAccountId(currentAccountId());
    table.MarkDeletedInCloud(m_traits.type, item->id());
    const QString words = KxCloudBase::templateDeletedInCloudNote();
    item->setCloudNote(words);
    fail(words);
    reloadTemplates();
}

void KxTemplateStoreModel::addAnew(KxIndicatorGeneralAttribute* item)
{
    KxIndicatorDBHelper table;
    table.setAccountId(currentAccountId());
    QString error;
    // The cloud keeps the withdrawn id: the work goes up under an id of its own.
    const QUuid id = table.KeepApart(m_traits.type, item->id(), item->name(), {}, &error);
    if (id.isNull()) {
        fail(KxErrorMessageFormatter::format(m_traits.updateFailed, -1, error, QString()));
        return;
    }
    item->setId(id);
    addSaved(item, QString());
}

void KxTemplateStoreModel::remove(KxIndicatorGeneralAttribute* item)
{
    if (!item)
        return;
    busy()->setState(KxBusyIndicatorState::kBusy);
    Target target { this, item, currentAccountId() };
    m_traits.remove({ item->id() }, [target](velmora::SharedPointer<velmora::InvokeResultOfInt32> result) {
        if (!target.current())
            return;
        if (accepted(result, target.store->m_traits.deleteFailed))
            target.store->onRemoved(target.item);
    });
}

void KxTemplateStoreModel::changeDefault(KxIndicatorGeneralAttribute* item)
{
    if (!item)
        return;
    if (item->isDefault())
        CancelDefaultInCloud(item);
    else
        SetDefaultInCloud(item);
}

void KxTemplateStoreModel::SetDefaultInCloud(KxIndicatorGeneralAttribute* item)
{
    busy()->setState(KxBusyIndicatorState::kBusy);
    const int accountId = currentAccountId();
    const QUuid id = item->id();
    Target target { this, item, accountId };
    m_traits.setDefault(
        &accountId, &id, [target](velmora::SharedPointer<velmora::InvokeResultOfBoolean> result) {
            if (!target.current())
                return;
            if (accepted(result, target.store->m_traits.setDefaultFailed))
                target.store->onDefaultSet(target.item);
        });
}

void KxTemplateStoreModel::CancelDefaultInCloud(KxIndicatorGeneralAttribute* item)
{
    busy()->setState(KxBusyIndicatorState::kBusy);
    const int accountId = currentAccountId();
    Target target { this, item, accountId };
    m_traits.cancelDefault(
        &accountId, [target](velmora::SharedPointer<velmora::InvokeResultOfBoolean> result) {
            if (!target.current())
                return;
            if (accepted(result, target.store->m_traits.cancelDefaultFailed))
                target.store->onDefaultCancelled(target.item);
        });
}

void KxTemplateStoreModel::onAdded(KxIndicatorGeneralAttribute* item)
{
    KxIndicatorDBHelper table;
    table.setAccountId(currentAccountId());
    table.Save(m_traits.type, item, item->ToJson());
    markAdded(table, item);
    AddStoreItem(item);
    busy()->setState(KxBusyIndicatorState::kDone);
    const bool wasCreating = item == m_creatingItem;
    reloadTemplates();
    // Only the add of the set being created ends its creation: saving or copying another set
    // never discards one that is being made.
    if (wasCreating && !m_traits.newObjectPerCreate)
        destroyCreatingItem();
}

void KxTemplateStoreModel::markAdded(KxIndicatorDBHelper& table, KxIndicatorGeneralAttribute* item) const
{
    // The cloud's time of the add is not known here: the fields sent tell the cloud's version of
    // it as this device's own.
    const KxTemplateCloudFields fields = fieldsOf(item);
    table.MarkSent(
        m_traits.type, item->id(), QDateTime(), KxTemplateCloudState::sentOf(fields.name, fields.contents));
}

void KxTemplateStoreModel::keepForItsAccount(const Target& target)
{
    KxIndicatorDBHelper table;
    table.setAccountId(target.accountId);
    table.Save(m_traits.type, target.item, target.item->ToJson());
    markAdded(table, target.item);
    logLine(m_traits.className + QStringLiteral("::onAdded"),
        QStringLiteral("account %1 was signed out before its add was answered; the template %2 is kept in "
                       "its own table.")
            .arg(target.accountId)
            .arg(target.item->id().toString()));
}

void KxTemplateStoreModel::onUpdated(
    KxIndicatorGeneralAttribute* item, const QDateTime& base, const QByteArray& sent, const QString& words)
{
    KxIndicatorDBHelper table;
    table.setAccountId(currentAccountId());
    table.MarkSent(m_traits.type, item->id(), base, sent);
    item->setCloudNote(words);
    if (words.isEmpty()) {
        busy()->setState(KxBusyIndicatorState::kDone);
    } else {
        // The save did not replace the cloud's version: the words say what became of the work.
        fail(words);
    }
    const bool wasCreating = item == m_creatingItem;
    reloadTemplates();
    if (wasCreating && !m_traits.newObjectPerCreate)
        destroyCreatingItem();
}

void KxTemplateStoreModel::onRemoved(KxIndicatorGeneralAttribute* item)
{
    KxIndicatorDBHelper table;
    table.setAccountId(currentAccountId());
    table.Remove(m_traits.type, item->id());
    // A reload since the caller took the template (after a save, a copy) lists it as another
    // object with the same id: the row of that id goes, whichever of the two the caller held.
    auto* row = qobject_cast<KxIndicatorGeneralAttribute*>(KxStoreGeneralViewModel::getStoreItem(item->id()));
    if (row && row != item) {
        KxStoreGeneralViewModel::remove(row);
        forgetReferences(row);
    }
    KxStoreGeneralViewModel::remove(item);
    // A removed template is no longer the default nor the chosen one.
    forgetReferences(item);
    busy()->setState(KxBusyIndicatorState::kDone);
}

void KxTemplateStoreModel::onDefaultSet(KxIndicatorGeneralAttribute* item)
{
    KxIndicatorDBHelper table;
    table.setAccountId(currentAccountId());
    KxIndicatorGeneralAttribute* previous = defaultIndicator();
    if (previous && previous != item) {
        table.SetDefault(m_traits.type, previous->id(), false);
        previous->setIsDefault(false);
    }
    KxStoreGeneralViewModel::changeDefault(item);
    table.SetDefault(m_traits.type, item->id(), item->isDefault());
    busy()->setState(KxBusyIndicatorState::kDone);
}

void KxTemplateStoreModel::onDefaultCancelled(KxIndicatorGeneralAttribute* item)
{
    KxIndicatorDBHelper table;
    table.setAccountId(currentAccountId());
    KxStoreGeneralViewModel::changeDefault(item);
    table.SetDefault(m_traits.type, item->id(), item->isDefault());
    busy()->setState(KxBusyIndicatorState::kDone);
}

void KxTemplateStoreModel::reloadTemplates()
{
    const QString tag = m_traits.className + QStringLiteral("::reloadData, ");
    KxLogWriter::instance().write(tag);
    KxLogWriter::instance().write(tag + QStringLiteral("clear"));
    // Another account's templates are no choice of this one's.
    if (currentAccountId() != m_filledFor)
        forgetChosen();
    Clear();
    fillFromTable();
    releaseRetired();
}

void KxTemplateStoreModel::forgetAccount()
{
    forgetChosen();
    Clear();
    releaseRetired();
    // Not marked for reload: the signed-out account's table would fill it again. The next
    // sign-in marks it.
    m_filledFor = -1;
}

void KxTemplateStoreModel::forgetChosen()
{
    setShiftyItem(nullptr);
    setShiftyIndex(-1);
    setDefaultIndicator(nullptr);
    destroyCreatingItem();
}

void KxTemplateStoreModel::resetTemplate(KxIndicatorGeneralAttribute* item)
{
    if (!item)
        return;
    KxIndicatorDBHelper table;
    table.setAccountId(currentAccountId());
    item->FromJson(table.GetContentDocument(m_traits.type, item->id()));
}

void KxTemplateStoreModel::fillFromTable()
{
    m_filledFor = currentAccountId();
    KxIndicatorDBHelper table;
    table.setAccountId(m_filledFor);
    table.GetAll(m_traits.type, this);
}

void KxTemplateStoreModel::adoptByProgram()
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

void KxTemplateStoreModel::logDestroy(const QString& className)
{
    KxLogWriter::instance().write(className + QStringLiteral("::Destroy, "));
}

void KxTemplateStoreModel::ShiftToStandIn(const QUuid& id, const QString& name, const QJsonDocument& content)
{
    KxIndicatorGeneralAttribute* standIn = m_traits.makeTemplate();
    QQmlEngine::setObjectOwnership(standIn, QQmlEngine::CppOwnership);
    if (m_traits.prepare)
        m_traits.prepare(standIn);
    standIn->FromJson(content);
    standIn->setId(id);
    standIn->setName(name);
    // Freed by a later releaseRetired() once it is no longer the chosen one.
    retire(standIn);
    setShiftyItem(standIn);
}
