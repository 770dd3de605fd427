#pragma once

#include "templates/kxactivityindicator.h"
#include "templates/kxtemplatestoremodel.h"

// The program's one store of the signed-in account's activity indicator sets (table type 3,
// cloud family activityindicator).
class KxActivityIndicatorStoreModel : public KxTemplateStoreModel {
    Q_OBJECT
public:
    static KxActivityIndicatorStoreModel* instance();
    static void Destroy();
    // "KxActivityIndicatorStoreModel*", then the template attribute types.
    static void registerTypes();

    // The set being created: the same object on every call until it is added or cancelled, with a
    // new id, a name from the time and new times on each call.
    Q_INVOKABLE KxActivityIndicator* createIndicator();
    Q_INVOKABLE void cancelCreateIndicator();
    Q_INVOKABLE void finishCreateIndicator();
    Q_INVOKABLE void saveIndicator(KxActivityIndicator* indicator);
    Q_INVOKABLE void saveAsIndicator(KxActivityIndicator* indicator);
    Q_INVOKABLE void reloadData();
    Q_INVOKABLE void remove(KxIndicatorGeneralAttribute* item) override;
    Q_INVOKABLE void changeDefault(KxIndicatorGeneralAttribute* item) override;

private:
    friend class KxTemplateStoreModel;
    KxActivityIndicatorStoreModel();
    static KxActivityIndicatorStoreModel* s_instance;
};
