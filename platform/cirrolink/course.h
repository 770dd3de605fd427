#pragma once

#include "platform/cirrolink/client.h"
#include "platform/cirrolink/invokeresult.h"
#include "platform/cirrolink/item.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <QVector>

// Lessons ("courses"): the values the web API exchanges for a lesson.
namespace velmora {

// A lesson's type; 0 is none. Travels as its integer value.
enum CourseType : int {
    CourseTypeNone = 0,
    CourseTypeNew = 1,
    CourseTypeReview = 2,
    CourseTypeExperiment = 3,
    CourseTypeActivity = 4,
    CourseTypeComposition = 5,
    CourseTypeExercise = 6,
    CourseTypeOther = 7,
};

// The learning stage (grade section) of a lesson; 0 is none. Travels as its integer value.
enum LearningStage : int {
    LearningStageNone = 0,
    LearningStagePrimary = 1,
    LearningStageJunior = 2,
    LearningStageSenior = 3,
    LearningStageUniversity = 4,
    LearningStagePreschool = 5,
    LearningStageOther = 6,
};

// The lifecycle state of a lesson in the cloud; 0 is a normal lesson. Travels as its integer value.
enum CourseState : int {
    CourseStateNormal = 0,
};

// A lesson as it is registered in the cloud: its descriptive fields and the account that
// registers it.
class CourseItem : public Item {
public:
    VELMORA_FIELD(QUuid, Guid, "guid")
    VELMORA_FIELD(CourseType, Type, "type")
    VELMORA_FIELD(bool, IsOpenClass, "isOpenClass")
    VELMORA_FIELD(QString, Name, "name")
    VELMORA_FIELD(LearningStage, LearningStage, "learningStage")
    // Two-letter subject code ("YW", "SX", ..., "QT" for another subject).
    VELMORA_FIELD(QString, SubjectCode, "subjectCode")
    VELMORA_FIELD(QString, SchoolName, "schoolName")
    VELMORA_FIELD(QString, ClassName, "className")
    VELMORA_FIELD(QString, TeacherName, "teacherName")
    VELMORA_FIELD(QDateTime, StartTime, "startTime")
    VELMORA_FIELD(QString, Remarks, "remarks")
    VELMORA_FIELD(int, AccountId, "accountId")
    VELMORA_FIELD(CourseState, State, "state")
};
inline long CreateCourseItem(CourseItem** item)
{
    return CreateItem(item);
}

// One evaluation record that the cloud keeps for a lesson: the registered material and record
// archives and the record's name. An unavailable record was deleted in the cloud.
class SyncEvaluationInfo : public Item {
public:
    VELMORA_FIELD(QUuid, Guid, "guid")
    VELMORA_FIELD(bool, Available, "available")
    VELMORA_FIELD(int, CreateAccountId, "createAccountId")
    VELMORA_FIELD(QUuid, ResourceFileGuid, "resourceFileGuid")
    // The lesson's material configuration, JSON text.
    VELMORA_FIELD(QString, ResourceContents, "resourceContents")
    // Null until the record archive was registered.
    VELMORA_FIELD(QUuid, RecordFileGuid, "recordFileGuid")
    VELMORA_FIELD(QString, RecordName, "recordName")
    VELMORA_FIELD(QDateTime, CreateTime, "createTime")
    VELMORA_FIELD(QDateTime, UpdateTime, "updateTime")
};

// One lesson of a synchronisation page, with the evaluation records the cloud keeps for it. An
// unavailable lesson was deleted in the cloud.
class SyncCourseInfo : public Item {
public:
    VELMORA_FIELD(QUuid, Guid, "guid")
    VELMORA_FIELD(bool, Available, "available")
    VELMORA_FIELD(bool, IsOpenClass, "isOpenClass")
    VELMORA_FIELD(QString, Name, "name")
    VELMORA_FIELD(QDateTime, StartTime, "startTime")
    VELMORA_FIELD(QString, ClassName, "className")
    VELMORA_FIELD(CourseType, Type, "type")
    VELMORA_FIELD(QDateTime, CreateTime, "createTime")
    VELMORA_FIELD(int, CreateAccountId, "createAccountId")
    VELMORA_FIELD(QString, CreateAccountName, "createAccountName")
    // The asking account marked the lesson as a favourite.
    VELMORA_FIELD(bool, IsCollect, "isCollect")
    VELMORA_FIELD(LearningStage, LearningStage, "learningStage")
    VELMORA_FIELD(QString, Remarks, "remarks")
    VELMORA_FIELD(QString, SchoolName, "schoolName")
    // Two-letter subject code ("YW", "SX", ...).
    VELMORA_FIELD(QString, SubjectCode, "subjectCode")
    VELMORA_FIELD(QString, TeacherName, "teacherName")
    VELMORA_FIELD(QDateTime, UpdateTime, "updateTime")
    VELMORA_FIELD(QVector<SharedPointer<SyncEvaluationInfo>>, EvaluationInfoList, "evaluationInfoList")
};

// A page of the lessons changed inside a synchronisation window.
using SyncPagedListOfSyncCourseInfo = SyncPagedListOf<SyncCourseInfo>;
using InvokeResultOfSyncPagedListOfSyncCourseInfo = InvokeResultOf<SyncPagedListOfSyncCourseInfo>;

} // namespace velmora

// Registering lessons in the cloud.
namespace velmora::course {

// Registers a new lesson for the item's account; the answer is the lesson's guid. Refused with
// code 304 when the account already has another lesson of that name, and when the guid is taken.
inline void Add(QSharedPointer<bool> alive, SharedPointer<CourseItem> item, Callback<InvokeResultOfGuid> done)
{
    invoke("course", "Add", alive, { { "item", item } }, std::move(done));
}
// Replaces the descriptive fields of the registered lesson item->getGuid(); the answer is its
// guid. Refused when there is no such lesson, and when the item's account did not create it.
inline void Update(
    QSharedPointer<bool> alive, SharedPointer<CourseItem> item, Callback<InvokeResultOfGuid> done)
{
    invoke("course", "Update", alive, { { "item", item } }, std::move(done));
}

// Withdraws the registered lessons of the guids; the answer is how many were withdrawn. Refused
// when a lesson is not registered or the caller did not create it (nothing is withdrawn then).
inline void Delete(
    QSharedPointer<bool> alive, const QVector<QUuid>& guids, Callback<InvokeResultOfInt32> done)
{
    invoke("course", "Delete", alive, { { "guids", guids } }, std::move(done));
}

} // namespace velmora::course

// Synchronisation pages of the lessons an account created, as the template pages are: the
// lessons whose update time lies in the half-open window (begin, end], ordered by update time,
// pageSize rows per page, pageIndex from 1; a null end asks for everything after begin. Each
// lesson carries the evaluation records registered for it.
namespace velmora::syncdata {

inline void LoadCourseListByAccount(QSharedPointer<bool> alive, const int* accountId, const QDateTime* begin,
    const QDateTime* end, const int* pageIndex, const int* pageSize,
    Callback<InvokeResultOfSyncPagedListOfSyncCourseInfo> done)
{
    invoke("syncdata", "LoadCourseListByAccount", alive,
        { { "accountId", accountId }, { "beginTime", begin }, { "endTime", end }, { "pageIndex", pageIndex },
            { "pageSize", pageSize } },
        std::move(done));
}

} // namespace velmora::syncdata
