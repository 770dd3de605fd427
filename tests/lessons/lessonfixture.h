/*
 * Builds lessons, evaluation items and cloud pages with fixed values, and gives tests plain SQL
 * access to an account's database. A test first calls useShippedTemplate(), takes a number from
 * freshAccount() and then works on that account with rows() and exec(). evaluation(), courseItem()
 * and page() nest into one cloud answer. The local and the cloud builders use different names,
 * dates and subjects, so a test can tell from a stored value which side it came from.
 */
#pragma once

#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "lessons/kxcoursedetails.h"
#include "platform/cirrolink/course.h"
#include "storage/kxsqlitedbmanager.h"
#include "support/testsupport.h"

#include <QSharedPointer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantMap>
#include <QtTest>

// Helpers of the lesson tests: every test uses a fresh account, whose database is copied from the
// template that the build made, and reads the rows back through the account's own connection.
namespace LessonFixture {

// The first number given is 1001. The counter is shared by all sources of one program, as the
// static of an inline function, and starts again in a new process.
inline int freshAccount()
{
    static int next = 1000;
    return ++next;
}

inline void useShippedTemplate()
{
    KxDirHelper::setApplicationDirForTesting(TestSupport::shippedAppDir());
}

// Every row the statement gives, column name -> value.
inline QList<QVariantMap> rows(int accountId, const QString& sql)
{
    // An account without a database, a refused statement and a query without matches all give an
    // empty list; the refused statement also leaves a warning.
    QList<QVariantMap> out;
    KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(accountId);
    if (!db)
        return out;
    // The query is declared after the lock and so is destroyed before it, while the connection is
    // still held.
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    if (!query.exec(sql)) {
        qWarning("statement failed: %s", qPrintable(sql));
        return out;
    }
    while (query.next()) {
        // Columns are keyed by name: if a join gives two columns the same name, the later one
        // replaces the earlier, so such columns need an alias.
        QVariantMap row;
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), query.value(i));
        out.append(row);
    }
    return out;
}

// Meant for states set up behind the helper, such as a trigger or a lost record row. A failure
// gives false without a warning, so the result has to be checked.
inline bool exec(int accountId, const QString& sql)
{
    KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(accountId);
    if (!db)
        return false;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    return query.exec(sql);
}

// The start time carries 125 milliseconds to show whether they survive storing. creatorId ends up
// in the record row; the lesson row takes the signed-in account when it is first saved.
inline QSharedPointer<KxCourseDetails> lesson(const QString& name, int creatorId)
{
    QSharedPointer<KxCourseDetails> l(new KxCourseDetails);
    l->setId(QUuid::createUuid());
    l->setRecordId(QUuid::createUuid());
    l->setCourseName(name);
    l->setTeacherName(QStringLiteral("王老师"));
    l->setSchoolName(QStringLiteral("实验小学"));
    l->setClassName(QStringLiteral("三年级二班"));
    l->setGradeSection(QStringLiteral("小学"));
    l->setSubject(QStringLiteral("数学"));
    l->setLessonType(QStringLiteral("新课"));
    l->setRemark(QStringLiteral("备注"));
    l->setCourseDatetime(QDateTime(QDate(2026, 3, 4), QTime(8, 30, 0, 125)));
    l->setCreateDateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    l->setUpdateDateTime(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
    l->setCreatorName(QStringLiteral("张三"));
    l->setCreatorId(creatorId);
    return l;
}

using velmora::SharedPointer;
using velmora::SyncCourseInfo;
using velmora::SyncEvaluationInfo;
using velmora::SyncPagedListOfSyncCourseInfo;

// Default arguments are evaluated at each call, so two items get different guids unless one is
// passed. A null recordFile makes an evaluation that the merge stores as unfinished.
inline SharedPointer<SyncEvaluationInfo> evaluation(int creator, QUuid recordFile = QUuid(),
    const QString& name = QStringLiteral("记录"), bool available = true, QUuid guid = QUuid::createUuid())
{
    SharedPointer<SyncEvaluationInfo> e;
    velmora::CreateItem(e.out());
    e->setGuid(guid);
    e->setAvailable(available);
    e->setCreateAccountId(creator);
    e->setResourceFileGuid(QUuid::createUuid());
    e->setResourceContents(QStringLiteral("{\"courseDetails\":{}}"));
    e->setRecordFileGuid(recordFile);
    e->setRecordName(name);
    e->setCreateTime(QDateTime(QDate(2026, 4, 1), QTime(7, 0)));
    e->setUpdateTime(QDateTime(QDate(2026, 4, 2), QTime(7, 0)));
    return e;
}

// The merge turns the codes for type, stage and subject into the texts 复习课, 初中 and 物理.
inline SharedPointer<SyncCourseInfo> courseItem(QUuid id, const QString& name, int creator,
    bool available = true, QVector<SharedPointer<SyncEvaluationInfo>> evaluations = {})
{
    SharedPointer<SyncCourseInfo> c;
    velmora::CreateItem(c.out());
    c->setGuid(id);
    c->setAvailable(available);
    c->setIsOpenClass(true);
    c->setName(name);
    c->setStartTime(QDateTime(QDate(2026, 5, 6), QTime(14, 5, 6, 7)));
    c->setClassName(QStringLiteral("初二(3)班"));
    c->setType(velmora::CourseTypeReview);
    c->setCreateTime(QDateTime(QDate(2026, 5, 1), QTime(8, 0)));
    c->setCreateAccountId(creator);
    c->setCreateAccountName(QStringLiteral("李四"));
    c->setIsCollect(true);
    c->setLearningStage(velmora::LearningStageJunior);
    c->setRemarks(QStringLiteral("云端备注"));
    c->setSchoolName(QStringLiteral("云端中学"));
    c->setSubjectCode(QStringLiteral("WL"));
    c->setTeacherName(QStringLiteral("赵老师"));
    c->setUpdateTime(QDateTime(QDate(2026, 5, 2), QTime(8, 0)));
    c->setEvaluationInfoList(evaluations);
    return c;
}

// An empty list still gives a page object, which Save() answers differently from a null pointer.
inline SharedPointer<SyncPagedListOfSyncCourseInfo> page(const QVector<SharedPointer<SyncCourseInfo>>& items)
{
    SharedPointer<SyncPagedListOfSyncCourseInfo> p;
    velmora::CreateItem(p.out());
    p->setItems(items);
    p->setCount(items.size());
    p->setIndex(1);
    p->setSize(1000);
    return p;
}

} // namespace LessonFixture
