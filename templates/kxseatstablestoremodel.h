#pragma once

#include "templates/kxseatstable.h"
#include "templates/kxtemplatestoremodel.h"

// The program's one store of the signed-in account's seating-chart templates (table type 2,
// cloud family seattable). Unlike the indicator stores, every createSeatsTable() makes a new
// chart with the default layout and an empty name, and a successful add or save keeps the chart
// being created until it is cancelled, replaced or the store goes.
class KxSeatsTableStoreModel : public KxTemplateStoreModel {
    Q_OBJECT
public:
    static KxSeatsTableStoreModel* instance();
    static void Destroy();
    // "KxSeatsTableStoreModel*" and "KxSeatsTable*".
    static void registerTypes();

    Q_INVOKABLE KxSeatsTable* createSeatsTable();
    Q_INVOKABLE void cancelCreateSeatsTable();
    Q_INVOKABLE void finishCreateSeatsTable();
    Q_INVOKABLE void saveSeatsTable(KxSeatsTable* seats_table);
    Q_INVOKABLE void saveAsSeatsTable(KxSeatsTable* seats_table);
    // Throws away unsaved edits: the chart shows its stored content again (no cloud call).
    Q_INVOKABLE void resetSeatsTable(KxSeatsTable* seats_table);
    Q_INVOKABLE void reloadData();
    Q_INVOKABLE void remove(KxIndicatorGeneralAttribute* item) override;
    Q_INVOKABLE void changeDefault(KxIndicatorGeneralAttribute* item) override;

private:
    friend class KxTemplateStoreModel;
    KxSeatsTableStoreModel();
    static KxSeatsTableStoreModel* s_instance;
};
