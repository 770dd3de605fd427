#pragma once

#include "templates/kxevaluationindicator.h"
#include "templates/kxtemplatestoremodel.h"

// The program's one store of the signed-in account's evaluation indicator sets (table type 1,
// cloud family evaluateindicator).
class KxEvaluationIndicatorStoreModel : public KxTemplateStoreModel {
    Q_OBJECT
public:
    static KxEvaluationIndicatorStoreModel* instance();
    static void Destroy();
    // "KxEvaluationIndicatorStoreModel*", then the evaluation set's types.
    static void registerTypes();

    // The set being created, always with its first-level model: the same object on every call until it is
    // added or cancelled, with a new id, a name from the time and new times on each call.
    Q_INVOKABLE KxEvaluationIndicator* createIndicator();
    Q_INVOKABLE void cancelCreateIndicator();
    Q_INVOKABLE void finishCreateIndicator();
    Q_INVOKABLE void saveIndicator(KxEvaluationIndicator* indicator);
    Q_INVOKABLE void saveAsIndicator(KxEvaluationIndicator* indicator);
    Q_INVOKABLE void reloadData();
    Q_INVOKABLE void remove(KxIndicatorGeneralAttribute* item) override;
    Q_INVOKABLE void changeDefault(KxIndicatorGeneralAttribute* item) override;

private:
    friend class KxTemplateStoreModel;
    KxEvaluationIndicatorStoreModel();
    static KxEvaluationIndicatorStoreModel* s_instance;
};
