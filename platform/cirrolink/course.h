#pragma once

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
