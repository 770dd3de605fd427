/*
 * Prepares and binds before beginning the transaction, so a statement that cannot be prepared
 * never opens one; the batch result and onFailure then choose between commit and rollback.
 */
#include "storage/kxsqlbatch.h"

#include "storage/kxsqltransaction.h"

#include <QSqlQuery>

bool KxSqlBatch::run(QSqlQuery& query, const QString& statement, const Columns& columns, OnFailure onFailure)
{
    if (!query.prepare(statement))
        return false;
    for (const auto& column : columns)
        query.bindValue(column.first, column.second);
    KxSqlTransaction transaction(query);
    const bool ran = query.execBatch();
    // Resets the statement so that it is no longer active when the transaction ends.
    query.finish();
    if (!transaction.isOpen())
        return ran;
    if (ran || onFailure == OnFailure::KeepEarlierRows)
        return transaction.commit() && ran;
    return false; // rolled back when the transaction goes
}
