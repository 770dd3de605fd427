#include "storage/kxsqlbatch.h"

#include <QSqlDriver>
#include <QSqlQuery>

bool KxSqlBatch::run(QSqlQuery& query, const QString& statement, const Columns& columns, OnFailure onFailure)
{
    if (!query.prepare(statement))
        return false;
    for (const auto& column : columns)
        query.bindValue(column.first, column.second);
    // The transaction statements go through a second query on the same connection; "immediate"
    // takes the write lock at once, so the batch never waits for it halfway.
    QSqlQuery control(query.driver()->createResult());
    const bool inTransaction = control.exec(QStringLiteral("BEGIN IMMEDIATE"));
    const bool ran = query.execBatch();
    query.finish();
    if (!inTransaction)
        return ran;
    if ((ran || onFailure == OnFailure::KeepEarlierRows) && control.exec(QStringLiteral("COMMIT")))
        return ran;
    // Also after a commit that failed: the transaction must not outlive this batch.
    control.exec(QStringLiteral("ROLLBACK"));
    return false;
}
