#pragma once

#include "platform/cirrolink/indicator.h"
#include "templates/kxstoregeneralviewmodel.h"
#include "templates/kxtemplatecloudprobe.h"
#include "templates/kxtemplatecloudstate.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

// What one template store's fields are for the cloud: the template's id, the account, its
// document as compact JSON text and its name (level 3, the null organisation, version "1" and
// state 1 are the same for every store).
struct KxTemplateCloudFields {
    QUuid guid;
    int accountId = 0;
    QString contents;
    QString name;
};

// The values in which the template stores differ. The cloud calls make the family's own item
// from the fields, send it and hand the answer to the completion.
struct KxTemplateStoreTraits {
    int type = 0; // the table's type code (KxIndicatorDBHelper)
    QString className; // log tags "<className>::reloadData", "<className>::Destroy"
    // Failure texts of Add, Update, Delete, SetDefault and CancelDefaulte.
    QString addFailed;
    QString updateFailed;
    QString deleteFailed;
    QString setDefaultFailed;
    QString cancelDefaultFailed;
    // A new template of the store's kind, without parent.
    std::function<KxIndicatorGeneralAttribute*()> makeTemplate;
    // Runs on every template being created or copied before anything reads or fills it (the
    // evaluation set makes its first-level model); may be empty.
    std::function<void(KxIndicatorGeneralAttribute*)> prepare;
    // True: every create makes a new object (the one before is destroyed), the name stays empty,
    // the template gets the default layout, and a successful add or update keeps the template
    // being created. False: create reuses the object, names it after the time, and a successful
    // add or update ends the creation.
    bool newObjectPerCreate = false;
    std::function<void(KxIndicatorGeneralAttribute*)> resetToDefault;

    std::function<void(const KxTemplateCloudFields&, velmora::Callback<velmora::InvokeResultOfGuid>)> add;
    std::function<void(const KxTemplateCloudFields&, velmora::Callback<velmora::InvokeResultOfGuid>)> update;
    std::function<void(const QVector<QUuid>&, velmora::Callback<velmora::InvokeResultOfInt32>)> remove;
    std::function<void(const int*, const QUuid*, velmora::Callback<velmora::InvokeResultOfBoolean>)>
        setDefault;
    std::function<void(const int*, velmora::Callback<velmora::InvokeResultOfBoolean>)> cancelDefault;
};

// The core of the three template stores. A new template, a copy, a delete and the default go to the
// cloud first, and only when the cloud agrees is the account's table written and the list changed.
// A save of a template writes its work here first (unsent), then looks at the cloud's version
// (KxTemplateCloudProbe) and lets KxCloudBase judge it against the template's base: unchanged
// since, the cloud's template is replaced; changed elsewhere, both are kept (the cloud's under the
// id and name, this work as a new template named by KxCloudBase::keptCopyName); withdrawn, the
// work stays marked as deleted in the cloud, and the next save adds it anew under an id of its own.
// The busy indicator shows kBusy when a call leaves, then kDone, or kIdle followed by the failure
// text or by the words that tell what became of the work.
//
// Every completion captures guarded pointers to the store and to the template it was started
// for; an answer that arrives after either is gone does nothing. GUI thread only.
class KxIndicatorDBHelper;

class KxTemplateStoreModel : public KxStoreGeneralViewModel {
    Q_OBJECT
public:
    explicit KxTemplateStoreModel(KxTemplateStoreTraits traits, QObject* parent = nullptr);
    // Destroys the template being created.
    ~KxTemplateStoreModel() override;

    // Overrides of the base: they ask the cloud first.
    void remove(KxIndicatorGeneralAttribute* item) override;
    void changeDefault(KxIndicatorGeneralAttribute* item) override;

    KxIndicatorGeneralAttribute* creatingItem() const { return m_creatingItem; }

    // The store operations under the stores' own invokable names.
    KxIndicatorGeneralAttribute* createTemplate();
    void cancelCreateTemplate();
    void finishCreateTemplate();
    void saveTemplate(KxIndicatorGeneralAttribute* item);
    void saveAsTemplate(KxIndicatorGeneralAttribute* item);
    // Refills the list from the signed-in account's table; the chosen template is kept for the
    // same account only.
    void reloadTemplates();
    // Empties the list, the chosen and the default template and the template being created,
    // after a sign-out; it stays empty until a sign-in marks it for reload.
    void forgetAccount();
    // Appends the signed-in account's rows of the store's table.
    void fillFromTable();
    // Replaces the template's content by what its table row holds (empty when it has none).
    void resetTemplate(KxIndicatorGeneralAttribute* item);
    // A stand-in of the store's kind, with the content given; not listed, owned by the store.
    void ShiftToStandIn(const QUuid& id, const QString& name, const QJsonDocument& content) override;

    // The signed-in account's id (KxAccountDetails).
    static int currentAccountId();

    // The one store of class Store: made and filled on first use, reloaded when needReload is set.
    template <class Store> static Store* instanceOf(Store*& slot)
    {
        if (!slot) {
            slot = new Store;
            slot->adoptByProgram();
            slot->fillFromTable();
        }
        if (slot->needReload()) {
            slot->setNeedReload(false);
            slot->reloadTemplates();
        }
        return slot;
    }
    // Logs, removes every row and deletes the store when it exists.
    template <class Store> static void destroyOf(Store*& slot, const QString& className)
    {
        logDestroy(className);
        if (!slot)
            return;
        slot->Clear();
        delete slot;
        slot = nullptr;
    }

protected:
    bool holdsItem(const QObject* object) const override;
    const KxTemplateStoreTraits& traits() const { return m_traits; }

private:
    void adoptByProgram();
    static void logDestroy(const QString& className);
    // Guards of the store and the template an answer was asked for.
    // What an answer is for: the store and template it was started with, and the account signed in
    // then. An answer that comes after another account signed in changes nothing of that one.
    struct Target {
        QPointer<KxTemplateStoreModel> store;
        QPointer<KxIndicatorGeneralAttribute> item;
        int accountId = -1;

        // The store and the template are there, and the account is still signed in.
        bool current() const { return store && item && accountId == currentAccountId(); }
    };
    // A successful add that came after its account was signed out: the template is that
    // account's, so it goes into that account's table alone (listed at its next sign-in).
    void keepForItsAccount(const Target& target);
    // After a successful add: nothing unsent, and what was sent.
    void markAdded(KxIndicatorDBHelper& table, KxIndicatorGeneralAttribute* item) const;
    void AddToCloud(KxIndicatorGeneralAttribute* item);
    void SetDefaultInCloud(KxIndicatorGeneralAttribute* item);
    void CancelDefaultInCloud(KxIndicatorGeneralAttribute* item);
    KxTemplateCloudFields fieldsOf(KxIndicatorGeneralAttribute* item) const;
    void fillNew(KxIndicatorGeneralAttribute* item) const;
    void destroyCreatingItem();
    // kIdle and the failure text when the answer is missing or refused; true when it succeeded.
    template <class Result>
    static bool accepted(const velmora::SharedPointer<Result>& result, const QString& text);
    void onAdded(KxIndicatorGeneralAttribute* item);
    // A save: the work written here, then the cloud's version looked at, then judged.
    void onLooked(KxIndicatorGeneralAttribute* item, const KxTemplateCloudState::Entry& entry,
        const KxTemplateCloudProbe::Outcome& outcome);
    // The fields a save sends, recorded here (with sent) before they leave.
    KxTemplateCloudFields recordSending(KxIndicatorGeneralAttribute* item, QByteArray* sent) const;
    void updateSaved(KxIndicatorGeneralAttribute* item, const QDateTime& base);
    // Adds saved work under the template's id; words: what the teacher is told once it is up.
    void addSaved(KxIndicatorGeneralAttribute* item, const QString& words);
    void keepBoth(
        KxIndicatorGeneralAttribute* item, const velmora::SharedPointer<velmora::SyncTemplateInfo>& cloud);
    void markDeletedInCloud(KxIndicatorGeneralAttribute* item);
    void addAnew(KxIndicatorGeneralAttribute* item);
    // kIdle and the words.
    static void fail(const QString& words);
    void onUpdated(KxIndicatorGeneralAttribute* item, const QDateTime& base, const QByteArray& sent,
        const QString& words);
    void onRemoved(KxIndicatorGeneralAttribute* item);
    void onDefaultSet(KxIndicatorGeneralAttribute* item);
    void onDefaultCancelled(KxIndicatorGeneralAttribute* item);

    void forgetChosen();

    KxTemplateStoreTraits m_traits;
    int m_filledFor = -1; // the account whose table the list was last filled from
    KxIndicatorGeneralAttribute* m_creatingItem = nullptr; // owned
    QSet<const QObject*> m_adding; // copies whose add is under way; retired, kept alive until the answer
};
