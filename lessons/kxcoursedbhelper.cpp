#include "lessons/kxcoursedbhelper.h"

#include "account/kxaccountdetails.h"
#include "account/kxlessonlabels.h"
#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxevaluationattribute.h"
#include "lessons/kxlessonevaluations.h"
#include "lessons/kxlessonkeptcopy.h"
#include "lessons/kxlessonwithdrawals.h"
#include "storage/kxcloudbase.h"
#include "storage/kxcloudbaserows.h"
#include "storage/kxsqlbatch.h"
#include "storage/kxsqlitedbmanager.h"
#include "storage/kxsqltransaction.h"
#include "storage/kxsyncmerge.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>

namespace {
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

int signedInAccount()
{
    return KxAccountDetails::instance()->accountId();
}

QString idText(const QUuid& id)
{
    return id.toString();
}

QString timeText(const QDateTime& time)
{
    // The fixed form, written directly (the general formatter costs more than the rest of a row).
    if (!time.isValid())
        return QString();
    const QDate date = time.date();
    const QTime clock = time.time();
    if (date.year() < 1000 || date.year() > 9999)
        return time.toString(kTimeFormat);
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", date.year(), date.month(),
        date.day(), clock.hour(), clock.minute(), clock.second(), clock.msec());
    return QString::fromLatin1(text, 23);
}

// Reads the time text of the lesson tables. The fixed form is read by hand (the general parser
// costs more than the rest of a row); anything else goes to the general parser, which gives the
// same result for the fixed form.
QDateTime parseTime(const QVariant& value)
{
    const QString text = value.toString();
    if (text.size() == 23 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-')
        && text.at(10) == QLatin1Char(' ') && text.at(13) == QLatin1Char(':')
        && text.at(16) == QLatin1Char(':') && text.at(19) == QLatin1Char('.')) {
        bool ok = true;
        auto number = [&](int from, int length) {
            int n = 0;
            for (int i = from; i < from + length; ++i) {
                const QChar c = text.at(i);
                if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                    ok = false;
                n = n * 10 + (c.unicode() - '0');
            }
            return n;
        };
        const QDate date(number(0, 4), number(5, 2), number(8, 2));
        const QTime time(number(11, 2), number(14, 2), number(17, 2), number(20, 3));
        if (ok)
            return date.isValid() && time.isValid() ? QDateTime(date, time) : QDateTime();
    }
    return QDateTime::fromString(text, kTimeFormat);
}

int flag(bool value)
{
    return value ? 1 : 0;
}

// The descriptive fields of one KxCourse row, read under the mutex and set on an object after it.
struct CourseFields {
    QString className;
    QDateTime courseDatetime;
    QString courseName;
    QString gradeSection;
    QString lessonType;
    QString remark;
    QString schoolName;
    QString subject;
    QString teacherName;
    int creatorId = -1;
};

const char* const kFieldColumns
    = "ClassName, CourseDateTime, Name, LearnStage, CourseType, Remark, SchoolName, Subject, TeacherName, "
      "CreatorId";

// A new lesson row, all eighteen columns bound: written by SaveCourse and by the merge.
const char* const kInsertCourse
    = "INSERT INTO KxCourse (Id, AsOpenClass, Name, CourseDateTime, ClassName, CourseType, CreateDateTime, "
      "CreatorId, CreatorName, IsFavorite, LearnStage, NeedUpload, OnlyInHere, Remark, SchoolName, Subject, "
      "TeacherName, UpdateDateTime) VALUES (:Id, :AsOpenClass, :Name, :CourseDateTime, :ClassName, "
      ":CourseType, :CreateDateTime, :CreatorId, :CreatorName, :IsFavorite, :LearnStage, :NeedUpload, "
      ":OnlyInHere, :Remark, :SchoolName, :Subject, :TeacherName, :UpdateDateTime)";

CourseFields readFields(const QSqlQuery& query)
{
    CourseFields f;
    f.className = query.value(0).toString();
    f.courseDatetime = parseTime(query.value(1));
    f.courseName = query.value(2).toString();
    f.gradeSection = query.value(3).toString();
    f.lessonType = query.value(4).toString();
    f.remark = query.value(5).toString();
    f.schoolName = query.value(6).toString();
    f.subject = query.value(7).toString();
    f.teacherName = query.value(8).toString();
    f.creatorId = query.value(9).isNull() ? -1 : query.value(9).toInt();
    return f;
}

void applyFields(KXEvaluationAttribute* target, const CourseFields& f, const char* tag)
{
    target->setClassName(f.className);
    target->setCourseDatetime(f.courseDatetime);
    target->setCourseName(f.courseName);
    logLine(tag, QStringLiteral("courseName: %1").arg(f.courseName));
    target->setGradeSection(f.gradeSection);
    target->setLessonType(f.lessonType);
    target->setRemark(f.remark);
    target->setSchoolName(f.schoolName);
    target->setSubject(f.subject);
    target->setTeacherName(f.teacherName);
}

// Binds the descriptive fields (the columns of CourseFields but CreatorId) to the placeholders
// of their columns, for SaveCourse and UpdateCourseInfo.
void bindFields(QSqlQuery& query, const KXEvaluationAttribute& source)
{
    query.bindValue(QStringLiteral(":Name"), source.courseName());
    query.bindValue(QStringLiteral(":CourseDateTime"), timeText(source.courseDatetime()));
    query.bindValue(QStringLiteral(":ClassName"), source.className());
    query.bindValue(QStringLiteral(":CourseType"), source.lessonType());
    query.bindValue(QStringLiteral(":LearnStage"), source.gradeSection());
    query.bindValue(QStringLiteral(":Remark"), source.remark());
    query.bindValue(QStringLiteral(":SchoolName"), source.schoolName());
    query.bindValue(QStringLiteral(":Subject"), source.subject());
    query.bindValue(QStringLiteral(":TeacherName"), source.teacherName());
}

// Selects the lesson row or the record row and tells whether one came back; false also when the
// select failed.
bool lessonRowExists(QSqlQuery& query, const QUuid& courseId, bool* failed = nullptr)
{
    query.prepare(QStringLiteral("SELECT Id FROM KxCourse WHERE Id = :Id"));
    query.bindValue(QStringLiteral(":Id"), idText(courseId));
    const bool ran = query.exec();
    if (failed)
        *failed = !ran;
    const bool found = ran && query.next();
    query.finish();
    return found;
}

bool recordRowExists(QSqlQuery& query, int creatorId, const QUuid& courseId, bool* failed = nullptr)
{
    query.prepare(QStringLiteral(
        "SELECT CourseGuid FROM KxCourseRecord WHERE CourseGuid = :CourseGuid AND CreatorId = :CreatorId"));
    query.bindValue(QStringLiteral(":CourseGuid"), idText(courseId));
    query.bindValue(QStringLiteral(":CreatorId"), creatorId);
    const bool ran = query.exec();
    if (failed)
        *failed = !ran;
    const bool found = ran && query.next();
    query.finish();
    return found;
}

// Binds one value list per placeholder and runs the statement once per entry, stopping at the
// first failure; the rows written before it stay. One transaction per batch: a page of a thousand
// lessons is then one write to disk, not a thousand.
bool runBatch(QSqlQuery& query, const QString& statement, const KxSqlBatch::Columns& columns)
{
    return KxSqlBatch::run(query, statement, columns, KxSqlBatch::OnFailure::KeepEarlierRows);
}

// What the merge reads of a known lesson: its row, the cloud version it was last in step with, and
// what its creator's record row holds (for rows that an earlier version left without a base).
struct StoredLesson {
    CourseFields fields;
    bool needUpload = false;
    bool onlyInHere = false;
    bool isFavorite = false;
    QDateTime updateDateTime;
    QDateTime base; // invalid: no KxCloudBase row
    bool hasBase = false;
    QByteArray spec; // the creator's record row's material configuration
    bool finished = false;
    QUuid recordFile;
    QUuid materialFile;
    QByteArray sent; // what this device last registered (KxCloudBaseRows::Entry::sent)
    QUuid recordBase; // the record archive the record folder here was last in step with
    QUuid recordSending; // the record archive this device asked the cloud to register last
};

bool readStored(QSqlQuery& query, const QSet<QUuid>& ids, QHash<QUuid, StoredLesson>* stored)
{
    if (ids.isEmpty())
        return true;
    // The ids are formatted by uuidsToSqlList, never taken from outside text.
    if (!query.exec(QStringLiteral("SELECT %1, Id, NeedUpload, OnlyInHere, IsFavorite, UpdateDateTime, "
                                   "(SELECT MaterialContentSpec FROM KxCourseRecord r WHERE r.CourseGuid = "
                                   "KxCourse.Id AND r.CreatorId = KxCourse.CreatorId LIMIT 1), "
                                   "(SELECT IsFinish FROM KxCourseRecord r WHERE r.CourseGuid = KxCourse.Id "
                                   "AND r.CreatorId = KxCourse.CreatorId LIMIT 1), "
                                   "(SELECT RecordFileGuid FROM KxCourseRecord r WHERE r.CourseGuid = "
                                   "KxCourse.Id AND r.CreatorId = KxCourse.CreatorId LIMIT 1), "
                                   "(SELECT MaterialFileGuid FROM KxCourseRecord r WHERE r.CourseGuid = "
                                   "KxCourse.Id AND r.CreatorId = KxCourse.CreatorId LIMIT 1) "
                                   "FROM KxCourse WHERE Id IN (%2)")
                        .arg(QLatin1String(kFieldColumns), uuidsToSqlList(ids))))
        return false;
    while (query.next()) {
        StoredLesson row;
        row.fields = readFields(query);
        const QUuid id = QUuid::fromString(query.value(10).toString());
        row.needUpload = query.value(11).toInt() != 0;
        row.onlyInHere = query.value(12).toInt() != 0;
        row.isFavorite = query.value(13).toInt() != 0;
        row.updateDateTime = parseTime(query.value(14));
        row.spec = query.value(15).toByteArray();
        row.finished = query.value(16).toInt() != 0;
        row.recordFile = QUuid::fromString(query.value(17).toString());
        row.materialFile = QUuid::fromString(query.value(18).toString());
        stored->insert(id, row);
    }
    query.finish();
    QHash<QUuid, KxCloudBaseRows::Entry> bases;
    if (!KxCloudBaseRows(query, KxCloudBaseRows::kCourse).read(ids, &bases))
        return false;
    for (auto it = bases.cbegin(); it != bases.cend(); ++it) {
        const auto row = stored->find(it.key());
        if (row == stored->end())
            continue;
        row->base = it->base;
        row->sent = it->sent;
        row->hasBase = it->base.isValid();
    }
    QHash<QUuid, KxCloudBaseRows::Entry> records;
    if (!KxCloudBaseRows(query, KxCloudBaseRows::kRecord).read(ids, &records))
        return false;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        const auto row = stored->find(it.key());
        if (row != stored->end())
            row->recordBase = QUuid::fromString(QString::fromLatin1(it->sent));
    }
    QHash<QUuid, KxCloudBaseRows::Entry> sending;
    if (!KxCloudBaseRows(query, KxCloudBaseRows::kRecordSending).read(ids, &sending))
        return false;
    for (auto it = sending.cbegin(); it != sending.cend(); ++it) {
        const auto row = stored->find(it.key());
        if (row != stored->end())
            row->recordSending = QUuid::fromString(QString::fromLatin1(it->sent));
    }
    return true;
}

// The record archive the cloud names for the creator's record of the lesson; null when none.
QUuid creatorsRecordFile(const velmora::SyncCourseInfo& item, int creatorId)
{
    QUuid file;
    for (const auto& evaluation : item.getEvaluationInfoList()) {
        if (evaluation && evaluation->getAvailable() && evaluation->getCreateAccountId() == creatorId)
            file = evaluation->getRecordFileGuid();
    }
    return file;
}

bool sameJson(const QByteArray& a, const QString& b)
{
    const QJsonObject left = QJsonDocument::fromJson(a).object();
    const QJsonObject right = QJsonDocument::fromJson(b.toUtf8()).object();
    return left == right;
}

// Whether a row without a base (left by an earlier version, which never cleared NeedUpload after
// an upload) holds exactly what the cloud holds: the lesson's fields, its creator's material
// configuration and finished record. Such a row has nothing unsent. A row with a base is never
// judged so: its NeedUpload is this version's own and may stand for a record that no row shows.
bool sameContent(const StoredLesson& row, const velmora::SyncCourseInfo& item)
{
    if (row.hasBase || row.onlyInHere)
        return false;
    const CourseFields& f = row.fields;
    if (f.courseName != item.getName() || f.remark != item.getRemarks() || f.className != item.getClassName()
        || f.schoolName != item.getSchoolName() || f.teacherName != item.getTeacherName()
        || f.subject != subjectCodeToLabel(item.getSubjectCode())
        || f.gradeSection != learningStageToLabel(item.getLearningStage())
        || f.lessonType != courseTypeToLabel(item.getType())
        || timeText(f.courseDatetime) != timeText(item.getStartTime()))
        return false;
    velmora::SharedPointer<velmora::SyncEvaluationInfo> record;
    for (const auto& evaluation : item.getEvaluationInfoList()) {
        if (evaluation && evaluation->getAvailable() && evaluation->getCreateAccountId() == f.creatorId)
            record = evaluation;
    }
    const QString cloudSpec = record ? record->getResourceContents() : QString();
    if (!sameJson(row.spec, cloudSpec))
        return false;
    // The record: the cloud holds the archive the row names, and a record finished here was sent.
    const QUuid cloudRecord = record ? record->getRecordFileGuid() : QUuid();
    return row.recordFile == cloudRecord && !(row.finished && row.recordFile.isNull());
}

// Whether the cloud's version is the one this device registered last: the fields it sent and the
// archives its record row names. Then a later update time is this device's own write (whose
// answer, or the look at its time, was lost), not another place's. A record registered elsewhere
// names other archives, so two finished evaluations of one lesson never pass for one.
bool isOwnWrite(const StoredLesson& row, const velmora::SyncCourseInfo& item)
{
    if (row.sent.isEmpty())
        return false;
    const QJsonObject sent = QJsonDocument::fromJson(row.sent).object();
    velmora::SharedPointer<velmora::CourseItem> mine;
    velmora::CreateCourseItem(mine.out());
    mine->fromJson(sent);
    if (mine->getName() != item.getName() || mine->getRemarks() != item.getRemarks()
        || mine->getClassName() != item.getClassName() || mine->getSchoolName() != item.getSchoolName()
        || mine->getTeacherName() != item.getTeacherName() || mine->getSubjectCode() != item.getSubjectCode()
        || mine->getLearningStage() != item.getLearningStage() || mine->getType() != item.getType()
        || mine->getIsOpenClass() != item.getIsOpenClass()
        || mine->getStartTime().toMSecsSinceEpoch() != item.getStartTime().toMSecsSinceEpoch())
        return false;
    velmora::SharedPointer<velmora::SyncEvaluationInfo> record;
    for (const auto& evaluation : item.getEvaluationInfoList()) {
        if (evaluation && evaluation->getAvailable()
            && evaluation->getCreateAccountId() == row.fields.creatorId)
            record = evaluation;
    }
    const QUuid cloudRecord = record ? record->getRecordFileGuid() : QUuid();
    const QUuid cloudMaterial = record ? record->getResourceFileGuid() : QUuid();
    // A record archive whose registration was asked from here is this device's too, answered or
    // not.
    const bool ownRecord
        = cloudRecord == row.recordFile || (!row.recordSending.isNull() && cloudRecord == row.recordSending);
    return ownRecord && cloudMaterial == row.materialFile;
}
} // namespace

KxCourseDBHelper::KxCourseDBHelper(QObject* parent)
    : QObject(parent)
{
}

void KxCourseDBHelper::setAccountId(int accountId)
{
    m_accountId = accountId;
}

namespace {
KxSQLLiteDBOperater* connectionOf(int accountId)
{
    // A negative id never reaches the manager, so no folder or file is made for it.
    if (accountId < 0)
        return nullptr;
    return KxSQLLiteDBManager::instance()->GetUserDB(accountId);
}
} // namespace

int KxCourseDBHelper::SaveCourse(KxCourseDetails* lesson)
{
    if (!lesson || lesson->id().isNull())
        return -1;
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return -1;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    // The lesson row and its record row are written together or not at all: a save broken off
    // between them would leave a lesson that can be neither evaluated nor uploaded. Every early
    // return below rolls back.
    KxSqlTransaction transaction(query);
    if (!transaction.isOpen())
        return -1;

    query.prepare(QStringLiteral("SELECT CreatorId FROM KxCourse WHERE Id = :Id"));
    query.bindValue(QStringLiteral(":Id"), idText(lesson->id()));
    if (!query.exec())
        return -1;
    const bool exists = query.next();
    const bool ownLesson = exists && !query.value(0).isNull() && query.value(0).toInt() == signedInAccount();
    query.finish();

    if (exists) {
        query.prepare(QStringLiteral(
            "UPDATE KxCourse SET Name = :Name, AsOpenClass = :AsOpenClass, CourseDateTime = :CourseDateTime, "
            "ClassName = :ClassName, CourseType = :CourseType, CreateDateTime = :CreateDateTime, "
            "CreatorName = :CreatorName, IsFavorite = :IsFavorite, LearnStage = :LearnStage, "
            "NeedUpload = :NeedUpload, OnlyInHere = :OnlyInHere, Remark = :Remark, SchoolName = :SchoolName, "
            "Subject = :Subject, TeacherName = :TeacherName, UpdateDateTime = :UpdateDateTime WHERE Id = "
            ":Id"));
    } else {
        query.prepare(QLatin1String(kInsertCourse));
        query.bindValue(QStringLiteral(":CreatorId"), signedInAccount());
    }
    query.bindValue(QStringLiteral(":Id"), idText(lesson->id()));
    bindFields(query, *lesson);
    query.bindValue(QStringLiteral(":AsOpenClass"), flag(lesson->asOpenClass()));
    query.bindValue(QStringLiteral(":CreateDateTime"), timeText(lesson->createDateTime()));
    query.bindValue(QStringLiteral(":CreatorName"), lesson->creatorName());
    query.bindValue(QStringLiteral(":IsFavorite"), flag(lesson->isFavorite()));
    query.bindValue(QStringLiteral(":NeedUpload"), flag(lesson->needUpload()));
    query.bindValue(QStringLiteral(":OnlyInHere"), flag(lesson->onlyInHere()));
    query.bindValue(QStringLiteral(":UpdateDateTime"), timeText(lesson->updateDateTime()));
    const bool lessonWritten = query.exec();
    query.finish();
    if (!lessonWritten)
        return -1;

    // A lesson of this account that lacks the record row its first save makes (left so by a save
    // that older versions broke off between the two rows) gets it now. Lessons of other accounts
    // keep the record rows the cloud gave them.
    bool needsRecord = !exists;
    if (ownLesson) {
        bool failed = false;
        needsRecord = !recordRowExists(query, lesson->creatorId(), lesson->id(), &failed);
        if (failed)
            return -1;
    }
    if (needsRecord) {
        // A lesson read back from the table carries no record id; the repaired row gets a new one.
        const QUuid recordId = lesson->recordId().isNull() ? QUuid::createUuid() : lesson->recordId();
        query.prepare(QStringLiteral(
            "INSERT INTO KxCourseRecord (RecordId, CourseGuid, CreatorId, MaterialFileGuid, "
            "MaterialContentSpec, "
            "RecordFileGuid, RecordName, RecordUpdateDateTime, IsPrivate) VALUES (:RecordId, :CourseGuid, "
            ":CreatorId, :MaterialFileGuid, NULL, :RecordFileGuid, :RecordName, :RecordUpdateDateTime, 0)"));
        query.bindValue(QStringLiteral(":RecordId"), idText(recordId));
        query.bindValue(QStringLiteral(":CourseGuid"), idText(lesson->id()));
        query.bindValue(QStringLiteral(":CreatorId"), lesson->creatorId());
        query.bindValue(QStringLiteral(":MaterialFileGuid"), idText(QUuid()));
        query.bindValue(QStringLiteral(":RecordFileGuid"), idText(QUuid()));
        query.bindValue(QStringLiteral(":RecordName"), lesson->courseName());
        query.bindValue(QStringLiteral(":RecordUpdateDateTime"), timeText(lesson->updateDateTime()));
        const bool recordWritten = query.exec();
        query.finish();
        if (!recordWritten)
            return -1;
    }
    return transaction.commit() ? 0 : -1;
}

namespace {
// Reads the descriptive fields of one lesson row; false when there is no row or no database.
bool readCourseFields(int accountId, const QUuid& courseId, CourseFields* fields)
{
    KxSQLLiteDBOperater* db = connectionOf(accountId);
    if (!db)
        return false;
    bool found = false;
    db->Run(QStringLiteral("SELECT %1 FROM KxCourse WHERE Id = :Id").arg(QLatin1String(kFieldColumns)),
        { { QStringLiteral(":Id"), idText(courseId) } }, [&](QSqlQuery& query) {
            found = query.next();
            if (found)
                *fields = readFields(query);
        });
    return found;
}
} // namespace

int KxCourseDBHelper::Get(KxCourseDetails* lesson)
{
    if (!lesson)
        return -1;
    CourseFields fields;
    if (!readCourseFields(m_accountId, lesson->id(), &fields))
        return -1;
    // The mutex is released: the setters' signals may call straight back into this class.
    applyFields(lesson, fields, "KxCourseDBHelper::Get");
    lesson->setIsPrivate(fields.creatorId == signedInAccount());
    return 0;
}

int KxCourseDBHelper::GetCourseInfo(KXEvaluationAttribute* attribute, QUuid courseId)
{
    if (!attribute)
        return -1;
    CourseFields fields;
    if (!readCourseFields(m_accountId, courseId, &fields))
        return -1;
    applyFields(attribute, fields, "KxCourseDBHelper::GetCourseInfo");
    return 0;
}

int KxCourseDBHelper::HasCourse(QUuid courseId)
{
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return -1;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    bool failed = false;
    const bool found = lessonRowExists(query, courseId, &failed);
    return failed ? -1 : (found ? 1 : 0);
}

int KxCourseDBHelper::UpdateCourseInfo(KXEvaluationAttribute* attribute)
{
    if (!attribute || attribute->id().isNull())
        return -1;
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return -1;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    if (!lessonRowExists(query, attribute->id()))
        return -1;
    query.prepare(QStringLiteral(
        "UPDATE KxCourse SET Name = :Name, CourseDateTime = :CourseDateTime, ClassName = :ClassName, "
        "CourseType = :CourseType, LearnStage = :LearnStage, Remark = :Remark, SchoolName = :SchoolName, "
        "Subject = :Subject, TeacherName = :TeacherName, NeedUpload = 1 WHERE Id = :Id"));
    bindFields(query, *attribute);
    query.bindValue(QStringLiteral(":Id"), idText(attribute->id()));
    return query.exec() ? 0 : -1;
}

int KxCourseDBHelper::SetRecordFinished(QUuid courseId, int creatorId, QString recordName)
{
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return -1;
    // 1 whenever the statement ran, also when no row matched.
    return db->Run(QStringLiteral("UPDATE KxCourseRecord SET RecordName = :RecordName, IsFinish = 1 "
                                  "WHERE CourseGuid = :CourseGuid AND CreatorId = :CreatorId"),
               { { QStringLiteral(":RecordName"), recordName },
                   { QStringLiteral(":CourseGuid"), idText(courseId) },
                   { QStringLiteral(":CreatorId"), creatorId } })
        ? 1
        : -1;
}

namespace {
// One column of the record row of a lesson and creator; false when there is no such row.
bool readRecordValue(int accountId, int creatorId, const QUuid& courseId, const char* column, QVariant* value)
{
    KxSQLLiteDBOperater* db = connectionOf(accountId);
    if (!db)
        return false;
    bool found = false;
    db->Run(QStringLiteral(
                "SELECT %1 FROM KxCourseRecord WHERE CourseGuid = :CourseGuid AND CreatorId = :CreatorId")
                .arg(QLatin1String(column)),
        { { QStringLiteral(":CourseGuid"), idText(courseId) }, { QStringLiteral(":CreatorId"), creatorId } },
        [&](QSqlQuery& query) {
            found = query.next();
            if (found)
                *value = query.value(0);
        });
    return found;
}
} // namespace

int KxCourseDBHelper::IsRecordFinished(QUuid courseId, int creatorId, bool* finished)
{
    QVariant value;
    if (!readRecordValue(m_accountId, creatorId, courseId, "IsFinish", &value))
        return -1;
    if (finished)
        *finished = value.toInt() != 0;
    return 1;
}

int KxCourseDBHelper::GetMaterialContentSpec(int creatorId, QUuid courseId, QJsonDocument* spec)
{
    QVariant value;
    if (!readRecordValue(m_accountId, creatorId, courseId, "MaterialContentSpec", &value))
        return -1;
    // Bytes from SetMaterialContentSpec, text from the merge: both read as UTF-8 bytes.
    if (spec)
        *spec = QJsonDocument::fromJson(value.toByteArray());
    return 0;
}

namespace {
void setLessonFlag(int accountId, const QUuid& courseId, const char* column, bool value)
{
    KxSQLLiteDBOperater* db = connectionOf(accountId);
    if (!db)
        return;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    if (!lessonRowExists(query, courseId))
        return;
    // The column name is one of this file's constants, never outside text.
    query.prepare(
        QStringLiteral("UPDATE KxCourse SET %1 = :Value WHERE Id = :Id").arg(QLatin1String(column)));
    query.bindValue(QStringLiteral(":Value"), flag(value));
    query.bindValue(QStringLiteral(":Id"), idText(courseId));
    query.exec();
}

// Updates columns of an existing record row; 0 done, -1 no row or failed.
int updateRecordRow(int accountId, int creatorId, const QUuid& courseId, const QString& assignments,
    const QVector<QPair<QString, QVariant>>& values)
{
    KxSQLLiteDBOperater* db = connectionOf(accountId);
    if (!db)
        return -1;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    if (!recordRowExists(query, creatorId, courseId))
        return -1;
    query.prepare(QStringLiteral(
        "UPDATE KxCourseRecord SET %1 WHERE CourseGuid = :CourseGuid AND CreatorId = :CreatorId")
                      .arg(assignments));
    for (const auto& value : values)
        query.bindValue(value.first, value.second);
    query.bindValue(QStringLiteral(":CourseGuid"), idText(courseId));
    query.bindValue(QStringLiteral(":CreatorId"), creatorId);
    return query.exec() ? 0 : -1;
}

// The file id column of the first record row of a lesson; 1 found, -1 not.
int firstRecordGuid(int accountId, const QUuid& courseId, const char* column, QUuid* fileGuid)
{
    KxSQLLiteDBOperater* db = connectionOf(accountId);
    if (!db)
        return -1;
    bool found = false;
    db->Run(QStringLiteral("SELECT %1 FROM KxCourseRecord WHERE CourseGuid = :CourseGuid")
                .arg(QLatin1String(column)),
        { { QStringLiteral(":CourseGuid"), idText(courseId) } }, [&](QSqlQuery& query) {
            found = query.next();
            if (found && fileGuid)
                *fileGuid = QUuid::fromString(query.value(0).toString());
        });
    return found ? 1 : -1;
}
} // namespace

void KxCourseDBHelper::SetOnlyInHere(QUuid courseId, bool onlyInHere)
{
    setLessonFlag(m_accountId, courseId, "OnlyInHere", onlyInHere);
}

void KxCourseDBHelper::SetNeedUpload(QUuid courseId, bool needUpload)
{
    setLessonFlag(m_accountId, courseId, "NeedUpload", needUpload);
}

int KxCourseDBHelper::SetMaterialContentSpec(int creatorId, QUuid courseId, QJsonDocument spec)
{
    return updateRecordRow(m_accountId, creatorId, courseId, QStringLiteral("MaterialContentSpec = :Spec"),
        { { QStringLiteral(":Spec"), spec.toJson(QJsonDocument::Compact) } });
}

int KxCourseDBHelper::SetMaterialFileGuid(
    int creatorId, QUuid courseId, QUuid materialFileGuid, QUuid recordId)
{
    return updateRecordRow(m_accountId, creatorId, courseId,
        QStringLiteral("MaterialFileGuid = :FileGuid, RecordId = :RecordId"),
        { { QStringLiteral(":FileGuid"), idText(materialFileGuid) },
            { QStringLiteral(":RecordId"), idText(recordId) } });
}

int KxCourseDBHelper::SetRecordFileGuid(int creatorId, QUuid courseId, QUuid recordFileGuid, QUuid recordId)
{
    return updateRecordRow(m_accountId, creatorId, courseId,
        QStringLiteral("RecordFileGuid = :FileGuid, RecordId = :RecordId"),
        { { QStringLiteral(":FileGuid"), idText(recordFileGuid) },
            { QStringLiteral(":RecordId"), idText(recordId) } });
}

int KxCourseDBHelper::GetCourseRecords(QUuid courseId, RecordList* records)
{
    if (!records)
        return -1;
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return -1;
    const bool ran = db->Run(
        QStringLiteral(
            "SELECT CourseGuid, RecordId, CreatorId, MaterialFileGuid, RecordFileGuid, RecordName, "
            "RecordUpdateDateTime, IsFinish, IsPrivate FROM KxCourseRecord WHERE CourseGuid = :CourseGuid"),
        { { QStringLiteral(":CourseGuid"), idText(courseId) } }, [records](QSqlQuery& query) {
            while (query.next()) {
                auto info = QSharedPointer<KxCourseRecordInfo>::create();
                info->courseGuid = QUuid::fromString(query.value(0).toString());
                info->recordId = QUuid::fromString(query.value(1).toString());
                info->creatorId = query.value(2).toInt();
                info->materialFileGuid = QUuid::fromString(query.value(3).toString());
                info->recordFileGuid = QUuid::fromString(query.value(4).toString());
                info->recordName = query.value(5).toString();
                info->recordUpdateDateTime = query.value(6).toDateTime();
                info->isFinish = query.value(7).toInt() != 0;
                info->isPrivate = query.value(8).toInt() != 0;
                records->append(info);
            }
        });
    return ran ? 1 : -1;
}

int KxCourseDBHelper::GetMaterialFileGuid(QUuid courseId, QUuid* fileGuid)
{
    return firstRecordGuid(m_accountId, courseId, "MaterialFileGuid", fileGuid);
}

int KxCourseDBHelper::GetRecordFileGuid(QUuid courseId, QUuid* fileGuid)
{
    return firstRecordGuid(m_accountId, courseId, "RecordFileGuid", fileGuid);
}

namespace {
// Lesson objects of the account's KxCourse rows, all of them or those of the ids. The rows are
// read under the mutex; the objects are made after it is released, since their setters' signals
// may reach QML. False when the rows could not be read.
bool readLessons(int accountId, const QSet<QUuid>* ids, QList<KxCourseModel::LessonPtr>* lessons)
{
    struct Row {
        QUuid id;
        CourseFields fields;
        QDateTime createDateTime;
        QString creatorName;
        bool isFavorite = false;
        bool needUpload = false;
        bool onlyInHere = false;
        QDateTime updateDateTime;
        bool deletedInCloud = false;
    };
    QVector<Row> rows;
    {
        KxSQLLiteDBOperater* db = connectionOf(accountId);
        if (!db)
            return false;
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        query.setForwardOnly(true);
        // The ids are formatted by uuidsToSqlList, never taken from outside text.
        const QString where = ids ? QStringLiteral(" WHERE Id IN (%1)").arg(uuidsToSqlList(*ids)) : QString();
        if (!query.exec(
                QStringLiteral("SELECT %1, Id, CreateDateTime, CreatorName, IsFavorite, NeedUpload, "
                               "OnlyInHere, UpdateDateTime, (SELECT DeletedInCloud FROM KxCloudBase b "
                               "WHERE b.Kind = 'course' AND b.Id = KxCourse.Id) FROM KxCourse")
                    .arg(QLatin1String(kFieldColumns))
                + where))
            return false;
        while (query.next()) {
            Row row;
            row.fields = readFields(query);
            row.id = QUuid::fromString(query.value(10).toString());
            row.createDateTime = parseTime(query.value(11));
            row.creatorName = query.value(12).toString();
            row.isFavorite = query.value(13).toInt() != 0;
            row.needUpload = query.value(14).toInt() != 0;
            row.onlyInHere = query.value(15).toInt() != 0;
            row.updateDateTime = parseTime(query.value(16));
            row.deletedInCloud = query.value(17).toInt() != 0;
            rows.append(row);
        }
    }

    const int account = signedInAccount();
    lessons->reserve(lessons->size() + rows.size());
    for (const Row& row : rows) {
        KxCourseModel::LessonPtr lesson(new KxCourseDetails);
        QQmlEngine::setObjectOwnership(lesson.data(), QQmlEngine::CppOwnership);
        const CourseFields& f = row.fields;
        lesson->setId(row.id);
        applyFields(lesson.data(), f, "KxCourseDBHelper::GetAll");
        lesson->setCreateDateTime(row.createDateTime);
        lesson->setCreatorName(row.creatorName);
        lesson->setIsFavorite(row.isFavorite);
        logLine("KxCourseDBHelper::GetAll",
            QStringLiteral("KxCourseDBHelper::GetAll change isFavorite is:  %1").arg(flag(row.isFavorite)));
        lesson->setName(f.courseName);
        lesson->setCreatorId(f.creatorId);
        lesson->setNeedUpload(row.needUpload);
        lesson->setOnlyInHere(row.onlyInHere);
        lesson->setUpdateDateTime(row.updateDateTime);
        lesson->setIsPrivate(f.creatorId == account);
        lesson->setDeletedInCloud(row.deletedInCloud);
        lessons->append(lesson);
    }
    return true;
}
} // namespace

void KxCourseDBHelper::GetAll()
{
    if (KxSQLLiteDBOperater* db = connectionOf(m_accountId)) {
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        KxLessonKeptCopy::finishPending(query);
    }
    QList<KxCourseModel::LessonPtr> lessons;
    if (!readLessons(m_accountId, nullptr, &lessons))
        return;
    KxCourseModel* model = KxCourseModel::instance();
    model->Clear();
    model->append(lessons);
}

int KxCourseDBHelper::DeleteCourse(QUuid courseId)
{
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return -1;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    // Both rows go together or not at all: record rows without their lesson would never be listed,
    // uploaded or deleted again.
    KxSqlTransaction transaction(query);
    if (!transaction.isOpen())
        return -1;
    query.prepare(QStringLiteral("DELETE FROM KxCourse WHERE Id = :Id"));
    query.bindValue(QStringLiteral(":Id"), idText(courseId));
    if (!query.exec())
        return -1;
    query.prepare(QStringLiteral("DELETE FROM KxCourseRecord WHERE CourseGuid = :CourseGuid"));
    query.bindValue(QStringLiteral(":CourseGuid"), idText(courseId));
    const bool recordsDeleted = query.exec();
    query.finish();
    return recordsDeleted && transaction.commit() ? 0 : -1;
}

int KxCourseDBHelper::SetFavorite(QUuid courseId, bool isFavorite)
{
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return -1;
    return db->Run(QStringLiteral("UPDATE KxCourse SET IsFavorite = :IsFavorite WHERE Id = :Id"),
               { { QStringLiteral(":IsFavorite"), flag(isFavorite) },
                   { QStringLiteral(":Id"), idText(courseId) } })
        ? 0
        : -1;
}

int KxCourseDBHelper::Save(int accountId, velmora::SharedPointer<velmora::SyncPagedListOfSyncCourseInfo> page)
{
    const char* const tag = "KxCourseDBHelper::Save";
    if (!page) {
        logLine(tag, QStringLiteral("Get Data is null from Cloud!"));
        return -1;
    }
    if (page->getItems().isEmpty()) {
        logLine(tag, QStringLiteral("Get Data is empty from Cloud!"));
        return 1;
    }
    // A lesson named twice in the page is merged once, as its later row says: a withdrawal after
    // a change removes it, a change after a withdrawal keeps it, and no batch names one id twice.
    KxSyncMerge<CourseInfoList> merge(page->getItems());

    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db) {
        logLine(tag, QStringLiteral("Get KxSQLLiteDBOperater failed!"));
        return -1;
    }
    // A lesson deleted here whose withdrawal the cloud has not answered is still offered by it:
    // it is not stored or listed again.
    merge.withdrawAlso(KxLessonWithdrawals(m_accountId).pending());
    const int signedIn = signedInAccount();
    const bool ownList = accountId == signedIn;

    // What the merge keeps of a known lesson's row: a known lesson that the list lacks is listed
    // with it, and the favourite mark is this machine's alone (the cloud never carries it).
    struct StoredFlags {
        int creatorId = -1;
        bool needUpload = false;
        bool onlyInHere = false;
        bool isFavorite = false;
    };
    QHash<QUuid, StoredFlags> known;
    // Unsent work that the cloud's version met: moved to a kept copy (old id -> new id), or kept
    // while the cloud withdrew the lesson.
    QHash<QUuid, QUuid> keptCopies;
    QHash<QUuid, QString> keptNames;
    QSet<QUuid> deletedInCloud;
    // Rows marked unsent that hold what the cloud holds: they read as sent from now on.
    QSet<QUuid> sentAlready;
    // An evaluation under way here (kept for later, or cut off by a kill) is work of its lesson
    // that the cloud has not got either: a lesson the cloud withdrew stays for it, marked as
    // deleted in the cloud, so that 继续 still finds it. Read before the lock, as the evaluations
    // read the account's rows; lessons this device never held are not looked for.
    QSet<QUuid> evaluating;
    if (KxLessonEvaluations* evaluations = ownList ? KxLessonEvaluations::installed() : nullptr) {
        for (const QUuid& id : merge.withdrawn()) {
            if (QDir(KxDirHelper::resDir() + id.toString()).exists() && evaluations->interrupted(id))
                evaluating.insert(id);
        }
    }
    {
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        query.setForwardOnly(true);
        QSet<QUuid> knownIds;
        QSet<QUuid> unsent;
        KxLessonKeptCopy::finishPending(query);
        QHash<QUuid, StoredLesson> stored;
        const QSet<QUuid> asked = merge.available() + merge.withdrawn();
        if (!readStored(query, asked, &stored)) {
            // Unknown known lessons would be inserted a second time, or overwrite unsent changes.
            logLine(tag, QStringLiteral("select KxCourse DB failed!"));
            return -1;
        }
        QHash<QUuid, velmora::SharedPointer<velmora::SyncCourseInfo>> cloudOf;
        for (const auto& item : merge.rows())
            cloudOf.insert(item->getGuid(), item);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            const QUuid id = it.key();
            const StoredLesson& row = it.value();
            StoredFlags flags;
            flags.creatorId = row.fields.creatorId;
            flags.needUpload = row.needUpload;
            flags.onlyInHere = row.onlyInHere;
            flags.isFavorite = row.isFavorite;
            const auto& item = cloudOf.value(id);
            // Saved here and not uploaded since (or never): the lesson's rows stay as saved, unless
            // they hold what the cloud holds (an upload whose end was not recorded, or a row an
            // earlier version left marked although it was sent).
            const bool markedUnsent = row.needUpload || row.onlyInHere;
            const bool changedHere = markedUnsent && !(item && sameContent(row, *item));
            if (markedUnsent && !changedHere)
                sentAlready.insert(id);
            // A lesson only here that the cloud holds was added by this device, whose answer was
            // lost (its id was made here and no other place can know it before the cloud has it):
            // the cloud's version is this copy's own.
            const QDateTime base = item && (row.onlyInHere || isOwnWrite(row, *item)) ? item->getUpdateTime()
                : row.base.isValid()                                                  ? row.base
                                                                                      : row.updateDateTime;
            const bool available = merge.available().contains(id);
            KxCloudBase::Verdict verdict
                = KxCloudBase::judge(changedHere || (!available && evaluating.contains(id)), base, available,
                    item ? item->getUpdateTime() : QDateTime());
            // A record finished here and not sent meets the cloud's record of the lesson, which an
            // earlier round may have taken into the rows without its archive.
            if (verdict == KxCloudBase::Verdict::KeepLocal && item
                && QFileInfo(KxDirHelper::recordDir(id) + KxDirHelper::recordFileName()).isFile())
                verdict = KxCloudBase::judgeRecord(verdict, row.recordBase, row.recordSending,
                    creatorsRecordFile(*item, row.fields.creatorId));
            switch (verdict) {
            case KxCloudBase::Verdict::TakeCloud:
                knownIds.insert(id);
                break;
            case KxCloudBase::Verdict::KeepLocal:
                knownIds.insert(id);
                unsent.insert(id);
                break;
            case KxCloudBase::Verdict::KeepBoth: {
                knownIds.insert(id);
                unsent.insert(id);
                const QString name = KxCloudBase::keptCopyName(row.fields.courseName);
                const QUuid copy
                    = KxLessonKeptCopy::move(query, id, name, { row.fields.creatorId, signedIn });
                // A copy that could not be made leaves the work held under its id: nothing is lost,
                // and the next round tries again.
                if (!copy.isNull()) {
                    keptCopies.insert(id, copy);
                    keptNames.insert(id, name);
                }
                break;
            }
            case KxCloudBase::Verdict::DeletedInCloud:
                deletedInCloud.insert(id);
                break;
            case KxCloudBase::Verdict::Drop:
                break;
            }
            if (!keptCopies.contains(id))
                known.insert(id, flags);
            else
                knownIds.remove(id);
        }
        merge.keepWithdrawn(deletedInCloud);
        merge.sort(knownIds, unsent);
        merge.release(QSet<QUuid>(keptCopies.keyBegin(), keptCopies.keyEnd()));
        if (!KxCloudBaseRows(query, KxCloudBaseRows::kCourse).markDeletedInCloud(deletedInCloud)) {
            logLine(tag, QStringLiteral("mark KxCloudBase DB failed!"));
            return -1;
        }

        const auto failed = merge.run(
            { [&query](const QSet<QUuid>& ids) {
                 // Both tables or neither: a lesson's record rows never
                 // outlive it.
                 KxSqlTransaction transaction(query);
                 const QString list = uuidsToSqlList(ids);
                 return transaction.isOpen()
                     && query.exec(
                         QStringLiteral("DELETE FROM KxCourseRecord WHERE CourseGuid IN (%1)").arg(list))
                     && query.exec(QStringLiteral("DELETE FROM KxCourse WHERE Id IN (%1)").arg(list))
                     && transaction.commit();
             },
                [this, &query](const CourseInfoList& rows) { return SaveCourses(query, false, rows) >= 0; },
                [this, &query](const CourseInfoList& rows) { return SaveCourses(query, true, rows) >= 0; } });
        switch (failed) {
        case KxSyncMerge<CourseInfoList>::Step::Delete:
            logLine(tag, QStringLiteral("delete KxCourse DB failed!"));
            return -1;
        case KxSyncMerge<CourseInfoList>::Step::Update:
            logLine(tag, QStringLiteral("update KxCourse DB failed!"));
            return -1;
        case KxSyncMerge<CourseInfoList>::Step::Insert:
            logLine(tag, QStringLiteral("insert KxCourse DB failed!"));
            return -1;
        case KxSyncMerge<CourseInfoList>::Step::None:
            break;
        }
        // Every row that took the cloud's version is in step with it now; a held row keeps the base
        // it had (one an earlier version left without a base gets the time it was judged by).
        QHash<QUuid, QDateTime> inStep;
        for (const CourseInfoList* items : { &merge.inserts(), &merge.updates() }) {
            for (const auto& item : *items)
                inStep.insert(item->getGuid(), item->getUpdateTime());
        }
        QSet<QUuid> dropped = merge.withdrawn();
        for (const auto& item : merge.rows()) {
            const QUuid id = item->getGuid();
            if (!merge.held().contains(id))
                continue;
            const StoredLesson& row = stored[id];
            if (row.onlyInHere || isOwnWrite(row, *item))
                inStep.insert(id, item->getUpdateTime());
            else if (!row.hasBase)
                inStep.insert(id, row.updateDateTime);
        }
        if (!sentAlready.isEmpty()
            && !query.exec(QStringLiteral("UPDATE KxCourse SET NeedUpload = 0 WHERE Id IN (%1)")
                               .arg(uuidsToSqlList(sentAlready)))) {
            logLine(tag, QStringLiteral("update KxCourse DB failed!"));
            return -1;
        }
        // A row that holds what the cloud holds, its finished record sent, has that record in its
        // folder: the record archive is the folder's base (an earlier version kept none), so that
        // the record here meets no other device's record in it.
        KxCloudBaseRows recordBases(query, KxCloudBaseRows::kRecord);
        for (const QUuid& id : qAsConst(sentAlready)) {
            const StoredLesson& row = stored[id];
            if (row.recordBase.isNull() && !row.recordFile.isNull()
                && !recordBases.setSent(id, row.recordFile.toString().toLatin1())) {
                logLine(tag, QStringLiteral("update KxCloudBase DB failed!"));
                return -1;
            }
        }
        KxCloudBaseRows baseRows(query, KxCloudBaseRows::kCourse);
        if (!baseRows.setBase(inStep) || !baseRows.remove(dropped)) {
            logLine(tag, QStringLiteral("update KxCloudBase DB failed!"));
            return -1;
        }

        // One evaluation item per lesson reaches the record rows: the last of its list. A held
        // lesson's rows of its creator and of this account keep what was saved here (its material
        // configuration among it); the records of other accounts are merged as for any lesson.
        EvaluationMap evaluations;
        for (const auto& item : merge.rows()) {
            const QUuid id = item->getGuid();
            const bool held = merge.held().contains(id);
            if (!held && !merge.available().contains(id))
                continue;
            const int creator = held ? known.value(id).creatorId : -1;
            for (const auto& evaluation : item->getEvaluationInfoList()) {
                if (!evaluation)
                    continue;
                if (held
                    && (evaluation->getCreateAccountId() == creator
                        || evaluation->getCreateAccountId() == signedIn))
                    continue;
                evaluations.insert(id, evaluation);
            }
        }
        if (!evaluations.isEmpty()) {
            const int result = SaveCourseRecords(query, signedIn, evaluations);
            if (result < 0) {
                logLine(tag, QStringLiteral("update KxCourseRecord DB failed!"));
                return result;
            }
        }
    }

    // The mutex is released: the lesson objects are made and the list follows only now, after
    // every step succeeded. The list follows what is stored, not what this merge inserted: a page
    // that failed part way stored lessons it never listed, and its retry finds them known. Each
    // lesson of the page that has no row is appended once (a known one with the flags and creator
    // of its row); every other one updates the row of its id. A held lesson is left as listed.
    if (ownList) {
        KxCourseModel* model = KxCourseModel::instance();
        if (!merge.withdrawn().isEmpty())
            model->remove(merge.withdrawn());
        QList<KxCourseModel::LessonPtr> appended;
        QList<KxCourseModel::LessonPtr> updated;
        QSet<QUuid> appendedIds;
        for (const CourseInfoList* items : { &merge.inserts(), &merge.updates() }) {
            for (const auto& item : *items) {
                const KxCourseModel::LessonPtr lesson = GetCourseDetails(item, signedIn);
                const auto stored = known.constFind(lesson->id());
                if (stored != known.cend())
                    lesson->setIsFavorite(stored->isFavorite);
                if (model->indexOf(lesson.data()) >= 0 || appendedIds.contains(lesson->id())) {
                    updated.append(lesson);
                    continue;
                }
                if (stored != known.cend()) {
                    lesson->setNeedUpload(stored->needUpload);
                    lesson->setOnlyInHere(stored->onlyInHere);
                    lesson->setCreatorId(stored->creatorId);
                    lesson->setIsPrivate(stored->creatorId == signedIn);
                }
                appendedIds.insert(lesson->id());
                appended.append(lesson);
            }
        }
        // A held lesson that the list lacks is listed as it is stored.
        QSet<QUuid> unlistedHeld;
        for (const QUuid& id : merge.held()) {
            if (model->indexOfId(id) < 0)
                unlistedHeld.insert(id);
        }
        if (!unlistedHeld.isEmpty())
            readLessons(m_accountId, &unlistedHeld, &appended);
        // The kept copies are listed beside the cloud's versions, which the listed lessons of the
        // old ids now show (with nothing left to upload).
        QSet<QUuid> copies;
        for (const QUuid& copy : qAsConst(keptCopies))
            copies.insert(copy);
        if (!copies.isEmpty())
            readLessons(m_accountId, &copies, &appended);
        if (!appended.isEmpty())
            model->append(appended);
        if (!updated.isEmpty())
            model->Update(updated);
        for (auto it = keptCopies.cbegin(); it != keptCopies.cend(); ++it) {
            const int row = model->indexOfId(it.key());
            if (row < 0)
                continue;
            const auto lesson = model->at(row);
            lesson->setNeedUpload(false);
            lesson->setOnlyInHere(false);
            lesson->setCloudNote(KxCloudBase::keptCopyNote(keptNames.value(it.key())));
        }
        for (const QUuid& id : qAsConst(deletedInCloud)) {
            const int row = model->indexOfId(id);
            if (row >= 0)
                model->at(row)->setDeletedInCloud(true);
        }
        for (const QUuid& id : qAsConst(sentAlready)) {
            const int row = model->indexOfId(id);
            if (row >= 0)
                model->at(row)->setNeedUpload(false);
        }
    }
    m_keptCopies = keptNames;
    m_deletedInCloud = deletedInCloud;
    return 0;
}

int KxCourseDBHelper::SaveCourses(QSqlQuery& query, bool insert, const CourseInfoList& items)
{
    QVariantList id, asOpenClass, name, courseDateTime, className, courseType, createDateTime, creatorId,
        creatorName, isFavorite, learnStage, zero, remark, schoolName, subject, teacherName, updateDateTime;
    for (const auto& item : items) {
        id.append(idText(item->getGuid()));
        asOpenClass.append(flag(item->getIsOpenClass()));
        name.append(item->getName());
        courseDateTime.append(timeText(item->getStartTime()));
        className.append(item->getClassName());
        courseType.append(courseTypeToLabel(item->getType()));
        createDateTime.append(timeText(item->getCreateTime()));
        creatorId.append(item->getCreateAccountId());
        creatorName.append(item->getCreateAccountName());
        isFavorite.append(flag(item->getIsCollect()));
        learnStage.append(learningStageToLabel(item->getLearningStage()));
        zero.append(0);
        remark.append(item->getRemarks());
        schoolName.append(item->getSchoolName());
        subject.append(subjectCodeToLabel(item->getSubjectCode()));
        teacherName.append(item->getTeacherName());
        updateDateTime.append(timeText(item->getUpdateTime()));
    }
    QVector<QPair<QString, QVariantList>> columns { { QStringLiteral(":Id"), id },
        { QStringLiteral(":AsOpenClass"), asOpenClass }, { QStringLiteral(":Name"), name },
        { QStringLiteral(":CourseDateTime"), courseDateTime }, { QStringLiteral(":ClassName"), className },
        { QStringLiteral(":CourseType"), courseType }, { QStringLiteral(":CreateDateTime"), createDateTime },
        { QStringLiteral(":CreatorName"), creatorName }, { QStringLiteral(":LearnStage"), learnStage },
        { QStringLiteral(":Remark"), remark }, { QStringLiteral(":SchoolName"), schoolName },
        { QStringLiteral(":Subject"), subject }, { QStringLiteral(":TeacherName"), teacherName },
        { QStringLiteral(":UpdateDateTime"), updateDateTime } };
    QString statement;
    if (insert) {
        columns.append({ QStringLiteral(":CreatorId"), creatorId });
        columns.append({ QStringLiteral(":IsFavorite"), isFavorite });
        columns.append({ QStringLiteral(":NeedUpload"), zero });
        columns.append({ QStringLiteral(":OnlyInHere"), zero });
        statement = QLatin1String(kInsertCourse);
    } else {
        // CreatorId, NeedUpload, OnlyInHere and IsFavorite stay: a lesson's local flags survive
        // every merge (the cloud keeps no favourite mark).
        statement = QStringLiteral(
            "UPDATE KxCourse SET Name = :Name, AsOpenClass = :AsOpenClass, CourseDateTime = :CourseDateTime, "
            "ClassName = :ClassName, CourseType = :CourseType, CreateDateTime = :CreateDateTime, "
            "CreatorName = :CreatorName, LearnStage = :LearnStage, Remark = :Remark, "
            "SchoolName = :SchoolName, Subject = :Subject, TeacherName = :TeacherName, "
            "UpdateDateTime = :UpdateDateTime WHERE Id = :Id");
    }
    return runBatch(query, statement, columns) ? 1 : -1;
}

int KxCourseDBHelper::SaveCourseRecords(QSqlQuery& query, int accountId, const EvaluationMap& records)
{
    QSet<QUuid> courseIds;
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        courseIds.insert(it.key());
    QSet<QUuid> known;
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral("SELECT RecordId FROM KxCourseRecord WHERE CourseGuid IN (%1)")
                       .arg(uuidsToSqlList(courseIds)))) {
        while (query.next())
            known.insert(QUuid::fromString(query.value(0).toString()));
    }
    query.finish();

    struct Columns {
        QVariantList recordId, courseGuid, creatorId, materialFileGuid, materialContentSpec, recordFileGuid,
            recordName, recordCreateDateTime, recordUpdateDateTime, isPrivate, isFinish;
    } inserts, updates, deletions;
    // QMap walks its keys in ascending order.
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        const auto& item = it.value();
        const int creator = item->getCreateAccountId();
        if (!item->getAvailable()) {
            deletions.courseGuid.append(idText(it.key()));
            deletions.creatorId.append(creator);
            continue;
        }
        const bool isKnown = known.contains(item->getGuid());
        Columns& target = isKnown ? updates : inserts;
        if (!isKnown) {
            target.recordId.append(idText(item->getGuid()));
            target.recordCreateDateTime.append(timeText(item->getCreateTime()));
        }
        target.courseGuid.append(idText(it.key()));
        target.creatorId.append(creator);
        target.materialFileGuid.append(idText(item->getResourceFileGuid()));
        target.materialContentSpec.append(item->getResourceContents());
        target.recordFileGuid.append(idText(item->getRecordFileGuid()));
        target.recordName.append(item->getRecordName());
        target.recordUpdateDateTime.append(timeText(item->getUpdateTime()));
        target.isPrivate.append(flag(creator == accountId));
        target.isFinish.append(flag(!item->getRecordFileGuid().isNull()));
    }

    if (!inserts.courseGuid.isEmpty()
        && !runBatch(query,
            QStringLiteral(
                "INSERT INTO KxCourseRecord (RecordId, CourseGuid, CreatorId, MaterialFileGuid, "
                "MaterialContentSpec, RecordFileGuid, RecordName, RecordCreateDateTime, "
                "RecordUpdateDateTime, IsPrivate, IsFinish) VALUES (:RecordId, :CourseGuid, :CreatorId, "
                ":MaterialFileGuid, :MaterialContentSpec, :RecordFileGuid, :RecordName, "
                ":RecordCreateDateTime, :RecordUpdateDateTime, :IsPrivate, :IsFinish)"),
            { { QStringLiteral(":RecordId"), inserts.recordId },
                { QStringLiteral(":CourseGuid"), inserts.courseGuid },
                { QStringLiteral(":CreatorId"), inserts.creatorId },
                { QStringLiteral(":MaterialFileGuid"), inserts.materialFileGuid },
                { QStringLiteral(":MaterialContentSpec"), inserts.materialContentSpec },
                { QStringLiteral(":RecordFileGuid"), inserts.recordFileGuid },
                { QStringLiteral(":RecordName"), inserts.recordName },
                { QStringLiteral(":RecordCreateDateTime"), inserts.recordCreateDateTime },
                { QStringLiteral(":RecordUpdateDateTime"), inserts.recordUpdateDateTime },
                { QStringLiteral(":IsPrivate"), inserts.isPrivate },
                { QStringLiteral(":IsFinish"), inserts.isFinish } }))
        return -1;
    // A known record updates every row of its lesson and creator; RecordId and
    // RecordCreateDateTime stay.
    if (!updates.courseGuid.isEmpty()
        && !runBatch(query,
            QStringLiteral("UPDATE KxCourseRecord SET MaterialFileGuid = :MaterialFileGuid, "
                           "MaterialContentSpec = :MaterialContentSpec, RecordFileGuid = :RecordFileGuid, "
                           "RecordName = :RecordName, RecordUpdateDateTime = :RecordUpdateDateTime, "
                           "IsPrivate = :IsPrivate, IsFinish = :IsFinish "
                           "WHERE CourseGuid = :CourseGuid AND CreatorId = :CreatorId"),
            { { QStringLiteral(":MaterialFileGuid"), updates.materialFileGuid },
                { QStringLiteral(":MaterialContentSpec"), updates.materialContentSpec },
                { QStringLiteral(":RecordFileGuid"), updates.recordFileGuid },
                { QStringLiteral(":RecordName"), updates.recordName },
                { QStringLiteral(":RecordUpdateDateTime"), updates.recordUpdateDateTime },
                { QStringLiteral(":IsPrivate"), updates.isPrivate },
                { QStringLiteral(":IsFinish"), updates.isFinish },
                { QStringLiteral(":CourseGuid"), updates.courseGuid },
                { QStringLiteral(":CreatorId"), updates.creatorId } }))
        return -1;
    if (!deletions.courseGuid.isEmpty()
        && !runBatch(query,
            QStringLiteral(
                "DELETE FROM KxCourseRecord WHERE CourseGuid = :CourseGuid AND CreatorId = :CreatorId"),
            { { QStringLiteral(":CourseGuid"), deletions.courseGuid },
                { QStringLiteral(":CreatorId"), deletions.creatorId } }))
        return -1;
    return 1;
}

QSharedPointer<KxCourseDetails> KxCourseDBHelper::GetCourseDetails(
    velmora::SharedPointer<velmora::SyncCourseInfo> item, int accountId)
{
    const char* const tag = "KxCourseDBHelper::GetCourseDetails";
    QSharedPointer<KxCourseDetails> lesson(new KxCourseDetails);
    QQmlEngine::setObjectOwnership(lesson.data(), QQmlEngine::CppOwnership);
    if (!item)
        return lesson;
    lesson->setId(item->getGuid());
    lesson->setAsOpenClass(item->getIsOpenClass());
    lesson->setClassName(item->getClassName());
    lesson->setCourseDatetime(item->getStartTime());
    lesson->setCourseName(item->getName());
    logLine(tag, QStringLiteral("courseName: %1").arg(item->getName()));
    lesson->setCreateDateTime(item->getCreateTime());
    lesson->setCreatorName(item->getCreateAccountName());
    lesson->setGradeSection(learningStageToLabel(item->getLearningStage()));
    lesson->setIsFavorite(item->getIsCollect());
    logLine(tag,
        QStringLiteral("KxCourseDBHelper::Save new_courses change isFavorite is:  %1")
            .arg(flag(item->getIsCollect())));
    lesson->setLessonType(courseTypeToLabel(item->getType()));
    lesson->setName(item->getName());
    lesson->setNeedUpload(false);
    lesson->setOnlyInHere(false);
    lesson->setCreatorId(item->getCreateAccountId());
    lesson->setRemark(item->getRemarks());
    lesson->setSchoolName(item->getSchoolName());
    lesson->setSubject(subjectCodeToLabel(item->getSubjectCode()));
    lesson->setTeacherName(item->getTeacherName());
    lesson->setUpdateDateTime(item->getUpdateTime());
    lesson->setIsPrivate(item->getCreateAccountId() == accountId);
    return lesson;
}

QDateTime KxCourseDBHelper::CloudBase(QUuid courseId)
{
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return QDateTime();
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    QHash<QUuid, StoredLesson> stored;
    if (!readStored(query, { courseId }, &stored) || !stored.contains(courseId))
        return QDateTime();
    const StoredLesson& row = stored[courseId];
    return row.hasBase ? row.base : row.updateDateTime;
}

int KxCourseDBHelper::SetSent(QUuid courseId, const QByteArray& sent)
{
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return -1;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    return KxCloudBaseRows(query, KxCloudBaseRows::kCourse).setSent(courseId, sent) ? 0 : -1;
}

int KxCourseDBHelper::SetCloudBase(QUuid courseId, QDateTime base)
{
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return -1;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    return KxCloudBaseRows(query, KxCloudBaseRows::kCourse).setBase({ { courseId, base } }) ? 0 : -1;
}

QUuid KxCourseDBHelper::ArchiveBase(QUuid courseId, bool material)
{
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return QUuid();
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    QHash<QUuid, KxCloudBaseRows::Entry> entries;
    if (!KxCloudBaseRows(query, material ? KxCloudBaseRows::kMaterial : KxCloudBaseRows::kRecord)
             .read({ courseId }, &entries))
        return QUuid();
    return QUuid::fromString(QString::fromLatin1(entries.value(courseId).sent));
}

int KxCourseDBHelper::SetRecordSending(QUuid courseId, QUuid file)
{
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return -1;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    return KxCloudBaseRows(query, KxCloudBaseRows::kRecordSending)
               .setSent(courseId, file.toString().toLatin1())
        ? 0
        : -1;
}

int KxCourseDBHelper::SetArchiveBase(QUuid courseId, bool material, QUuid file)
{
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return -1;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    return KxCloudBaseRows(query, material ? KxCloudBaseRows::kMaterial : KxCloudBaseRows::kRecord)
               .setSent(courseId, file.toString().toLatin1())
        ? 0
        : -1;
}

bool KxCourseDBHelper::IsDeletedInCloud(QUuid courseId)
{
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return false;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    QHash<QUuid, KxCloudBaseRows::Entry> entries;
    return KxCloudBaseRows(query, KxCloudBaseRows::kCourse).read({ courseId }, &entries)
        && entries.value(courseId).deletedInCloud;
}

bool KxCourseDBHelper::IsOwnVersion(QUuid courseId, const velmora::SyncCourseInfo& item)
{
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return false;
    QMutexLocker lock(&db->mutex);
    QSqlQuery query = db->Query();
    QHash<QUuid, StoredLesson> stored;
    return readStored(query, { courseId }, &stored) && stored.contains(courseId)
        && isOwnWrite(stored[courseId], item);
}

QUuid KxCourseDBHelper::MoveToNewLesson(QUuid courseId, const QString& name)
{
    KxSQLLiteDBOperater* db = connectionOf(m_accountId);
    if (!db)
        return QUuid();
    QUuid moved;
    {
        QMutexLocker lock(&db->mutex);
        QSqlQuery query = db->Query();
        QHash<QUuid, StoredLesson> stored;
        if (!readStored(query, { courseId }, &stored) || !stored.contains(courseId))
            return QUuid();
        moved = KxLessonKeptCopy::move(
            query, courseId, name, { stored[courseId].fields.creatorId, m_accountId });
    }
    return moved;
}
