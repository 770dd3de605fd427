#pragma once

#include <QPair>
#include <QString>
#include <QVariantList>
#include <QVector>

class QSqlQuery;

// Runs one batch statement (one execution per entry of the bound value lists, in order, stopping at
// the first that fails) inside one transaction of the query's connection. Without the transaction
// SQLite commits, and syncs to disk, every execution on its own: a thousand rows cost a thousand
// syncs instead of one.
//
// The caller holds the connection's mutex, as for any statement, and no transaction of its own is
// open on the connection; if one is (or none can be begun), the batch runs without one, exactly as
// it would have before.
class KxSqlBatch {
public:
    // What a failed execution leaves behind.
    enum class OnFailure {
        // The rows written before it stay applied: the transaction is committed.
        KeepEarlierRows,
        // Nothing of the batch stays: the transaction is rolled back.
        DiscardBatch,
    };

    using Columns = QVector<QPair<QString, QVariantList>>;

    // Prepares statement on query, binds each value list to its named placeholder and executes the
    // batch. True when the statement was prepared, every execution succeeded and the transaction (if
    // any) was committed.
    static bool run(QSqlQuery& query, const QString& statement, const Columns& columns, OnFailure onFailure);
};
