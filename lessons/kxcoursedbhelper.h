#pragma once

#include "lessons/kxcourserecordinfo.h"
#include "platform/cirrolink/course.h"

#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QUuid>
#include <QVector>

class KxCourseDetails;
class KXEvaluationAttribute;
class QSqlQuery;

// Reads and writes the lesson tables KxCourse (one row per lesson) and KxCourseRecord (one row per
// lesson and creator) of one account's database, and merges the cloud's lesson pages into them and
// into the lesson list.
//
// Every operation fails (-1 where it has a result) while the account id is negative or the account
// has no database. Each holds the connection's mutex only while its statements run and their rows
// are read; values are set on lesson objects and the lesson list is changed after the mutex is
// released, because those changes reach QML at once and QML may call straight back in here.
// No operation opens a transaction: a failed statement leaves the earlier ones in effect.
// GUI thread only (the connection belongs to it).
class KxCourseDBHelper : public QObject {
    Q_OBJECT
public:
    using RecordList = QList<QSharedPointer<KxCourseRecordInfo>>;
    using CourseInfoList = QVector<velmora::SharedPointer<velmora::SyncCourseInfo>>;
    using EvaluationMap = QMap<QUuid, velmora::SharedPointer<velmora::SyncEvaluationInfo>>;

    explicit KxCourseDBHelper(QObject* parent = nullptr);

    void setAccountId(int accountId);
    int accountId() const { return m_accountId; }

    // Updates the lesson's row, or inserts it (CreatorId = the signed-in account) together with a
    // record row for the lesson's own creatorId (null file ids, no material configuration,
    // IsPrivate 0). 0 done, -1 failed (also for a null lesson or a null id).
    int SaveCourse(KxCourseDetails* lesson);
    // Reloads the lesson's descriptive fields and isPrivate from its row. 0 read, -1 not.
    int Get(KxCourseDetails* lesson);
    // Reads the descriptive fields of the row of courseId into the attribute. 0 read, -1 not.
    int GetCourseInfo(KXEvaluationAttribute* attribute, QUuid courseId);
    // Whether the lesson's row is there: 1 it is, 0 it is not, -1 unknown (no account, no
    // database, or the select failed).
    int HasCourse(QUuid courseId);
    // Writes the attribute's descriptive fields into the existing row of its id and sets
    // NeedUpload to 1. 0 done, -1 failed or no row.
    int UpdateCourseInfo(KXEvaluationAttribute* attribute);
    // Sets RecordName and IsFinish = 1 in the record row. 1 when the statement ran (also when no
    // row matched), -1 when it failed.
    int SetRecordFinished(QUuid courseId, int creatorId, QString recordName);
    // IsFinish of the record row into *finished. 1 read; -1 no row (*finished untouched).
    int IsRecordFinished(QUuid courseId, int creatorId, bool* finished);
    // The record row's material configuration. 0 when the row exists (the document is null when
    // the column holds no value or no JSON), -1 no row.
    int GetMaterialContentSpec(int creatorId, QUuid courseId, QJsonDocument* spec);
    // Set one flag of an existing lesson row; nothing is reported.
    void SetOnlyInHere(QUuid courseId, bool onlyInHere);
    void SetNeedUpload(QUuid courseId, bool needUpload);
    // Update an existing record row. 0 done, -1 no row or failed.
    int SetMaterialContentSpec(int creatorId, QUuid courseId, QJsonDocument spec);
    int SetMaterialFileGuid(int creatorId, QUuid courseId, QUuid materialFileGuid, QUuid recordId);
    int SetRecordFileGuid(int creatorId, QUuid courseId, QUuid recordFileGuid, QUuid recordId);
    // Appends (without clearing) one record per record row of the lesson. 1 read, -1 failed.
    int GetCourseRecords(QUuid courseId, RecordList* records);
    // The file id of the first record row of the lesson, whatever its creator. 1 found, -1 not.
    int GetMaterialFileGuid(QUuid courseId, QUuid* fileGuid);
    int GetRecordFileGuid(QUuid courseId, QUuid* fileGuid);
    // Builds a lesson object from every KxCourse row and refills the lesson list with them.
    void GetAll();
    // Deletes the lesson's row and all its record rows, in one transaction: 0 when both are gone,
    // -1 when nothing was deleted.
    int DeleteCourse(QUuid courseId);
    // 0 done, -1 failed.
    int SetFavorite(QUuid courseId, bool isFavorite);

    // Merges one cloud page into this helper's account database: unavailable lessons are deleted
    // with their records, known lessons updated (their NeedUpload, OnlyInHere and CreatorId stay),
    // new ones inserted, and one evaluation item per lesson (the last of its list) is merged into
    // the record rows. A known lesson holding unsent work is judged by KxCloudBase against the
    // cloud version it was last in step with: it stays held while the cloud did not change it; when
    // the cloud did, its work moves to a kept copy (KxLessonKeptCopy) and the cloud's version takes
    // the id; when the cloud withdrew it, it stays, marked as deleted in the cloud. The lesson list follows
    // only when accountId is the signed-in account, and only after every batch succeeded; each lesson of the
    // page is then listed once: appended when the list lacks it (also a known one, such as a failed merge
    // stored), else updated. 0 merged; 1 page without items; -1 null page or no database; a failing batch's
    // result.
    int Save(int accountId, velmora::SharedPointer<velmora::SyncPagedListOfSyncCourseInfo> page);
    // What the last Save did with unsent work that met the cloud's version: the lessons whose work
    // moved to a kept copy (the id, now the cloud's version -> the kept copy's name), and the
    // lessons the cloud withdrew that stay here, marked.
    const QHash<QUuid, QString>& keptCopies() const { return m_keptCopies; }
    const QSet<QUuid>& deletedInCloud() const { return m_deletedInCloud; }
    // The cloud's version the lesson was last in step with: its update time, recorded by every merge
    // that took the cloud's version and after every upload; invalid when unknown.
    QDateTime CloudBase(QUuid courseId);
    int SetCloudBase(QUuid courseId, QDateTime base);
    // Records the fields this device registered for the lesson in the cloud (compact JSON of the
    // registration's item), by which a merge knows its own write again. 0 done, -1 failed.
    int SetSent(QUuid courseId, const QByteArray& sent);
    // The cloud's record (or material) archive that the lesson's record (material) folder here
    // holds or is newer than: the one this device uploaded or downloaded and unpacked last. Null
    // when unknown.
    QUuid ArchiveBase(QUuid courseId, bool material);
    int SetArchiveBase(QUuid courseId, bool material, QUuid file);
    // Notes the record archive this device asks the cloud to register for the lesson, before it
    // asks: a cloud version that names it is this device's own, whether or not the answer came.
    int SetRecordSending(QUuid courseId, QUuid file);
    // Whether the cloud's version of the lesson is the one this device registered last (the
    // fields it sent, the archives its record row names): its update time is then this device's
    // own write, else another place's. False when unknown.
    bool IsOwnVersion(QUuid courseId, const velmora::SyncCourseInfo& item);
    // Whether the cloud withdrew the lesson while it held unsent work here.
    bool IsDeletedInCloud(QUuid courseId);
    // Gives the lesson's work a new id, as a lesson only here (KxLessonKeptCopy), so that it can be
    // added to the cloud anew; the listed lesson of the id follows. The new id, or null.
    QUuid MoveToNewLesson(QUuid courseId, const QString& name);

    // One batch statement over the items: insert of all eighteen columns (NeedUpload and
    // OnlyInHere 0), or update by Id that leaves CreatorId, NeedUpload and OnlyInHere alone.
    // Runs inside Save's hold of the mutex. 1 done, -1 failed (rows before the failure stay).
    int SaveCourses(QSqlQuery& query, bool insert, const CourseInfoList& items);
    // Inserts, updates (by lesson and creator) and deletes record rows, in ascending order of
    // lesson id. A record is known by its RecordId. Runs inside Save's hold. 1 done, -1 failed.
    int SaveCourseRecords(QSqlQuery& query, int accountId, const EvaluationMap& records);
    // A new lesson object from a cloud item: labels for the codes, needUpload and onlyInHere
    // false, isPrivate when the item's creator is accountId.
    QSharedPointer<KxCourseDetails> GetCourseDetails(
        velmora::SharedPointer<velmora::SyncCourseInfo> item, int accountId);

private:
    int m_accountId = -1;
    QHash<QUuid, QString> m_keptCopies;
    QSet<QUuid> m_deletedInCloud;
};
