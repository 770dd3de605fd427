/*
 * Checks for the step's row in KxUpgradeStep, counts the affected lessons, clears the loader's
 * rows if there are some, and records the step, all on one query object under the database's
 * mutex. Each failure returns before the commit, so the step's row is not recorded and a later
 * call starts over.
 */
#include "lessons/kxlessonupgrade.h"

#include "core/kxlogwriter.h"
#include "storage/kxsqlitedbmanager.h"
#include "storage/kxsqltransaction.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QVariant>

// Stored as the step's key in each database: changing this text would make the step run again
// everywhere.
const QString KxLessonUpgrade::kStepName
    = QStringLiteral("lessons: compare the rows left unsent with the cloud");

int KxLessonUpgrade::run(int accountId, const QString& loaderKey)
{
    const char* const tag = "KxLessonUpgrade::run";
    KxSQLLiteDBOperater* db = accountId < 0 ? nullptr : KxSQLLiteDBManager::instance()->GetUserDB(accountId);
    if (!db)
        return -1;
    // Declared before the query and the transaction, so it is destroyed after them and the mutex
    // is still held while they close.
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    KxSqlTransaction transaction(query);
    if (!transaction.isOpen())
        return -1;
    query.prepare(QStringLiteral("SELECT 1 FROM KxUpgradeStep WHERE Name = :Name"));
    query.bindValue(QStringLiteral(":Name"), kStepName);
    if (!query.exec())
        return -1;
    const bool done = query.next();
    // Ends the SELECT so the same query object can run the next statement.
    query.finish();
    if (done)
        return 0;
    // Rows an earlier version left: marked unsent although in the cloud, with no base of this
    // version's.
    if (!query.exec(
            QStringLiteral("SELECT COUNT(*) FROM KxCourse WHERE NeedUpload != 0 AND OnlyInHere = 0 AND "
                           "NOT EXISTS (SELECT 1 FROM KxCloudBase b WHERE b.Kind = 'course' AND "
                           "b.Id = KxCourse.Id)"))
        || !query.next())
        return -1;
    const int left = query.value(0).toInt();
    query.finish();
    // With 3 such rows the windows go and the result is 1; with 0 only the step is recorded and
    // the result is 0.
    if (left > 0) {
        query.prepare(QStringLiteral("DELETE FROM KxUserSynRecord WHERE SynMethodName = :Key"));
        query.bindValue(QStringLiteral(":Key"), loaderKey);
        if (!query.exec())
            return -1;
    }
    query.prepare(QStringLiteral("INSERT INTO KxUpgradeStep (Name, DoneAt) VALUES (:Name, :DoneAt)"));
    query.bindValue(QStringLiteral(":Name"), kStepName);
    query.bindValue(QStringLiteral(":DoneAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    if (!query.exec())
        return -1;
    query.finish();
    if (!transaction.commit())
        return -1;
    // Logged only once the commit has succeeded.
    if (left > 0)
        logLine(tag, QStringLiteral("%1 节课由旧版本标为未上传; 重新取课程列表, 与云端比较").arg(left));
    return left > 0 ? 1 : 0;
}
