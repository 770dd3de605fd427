#pragma once

#include "platform/cirrolink/course.h"

#include <QString>
#include <QStringList>

// The Chinese labels that lessons and accounts show for the cloud's codes, and the way back.
// Labels and codes compare as whole, case-sensitive strings. No state; any thread may call.

// "YW" -> "语文" and so on; "其它" for any other code. No subject (the empty code) stays empty, so
// that a lesson or a profile without one does not come back from the cloud as "其它".
QString subjectCodeToLabel(const QString& code);
// The inverse of subjectCodeToLabel; "QT" for a label that is not in the table, "" for "".
QString labelToSubjectCode(const QString& label);

// 1 "新课" ... 7 "其他"; "" for 0 and any other value.
QString courseTypeToLabel(velmora::CourseType type);
// The inverse of courseTypeToLabel; 0 for a label that is not in the table (also for "").
velmora::CourseType labelToCourseType(const QString& label);

// 1 "小学" ... 6 "其他"; "" for any other value.
QString learningStageToLabel(velmora::LearningStage stage);
// The inverse of learningStageToLabel; 0 for a label that is not in the table.
velmora::LearningStage labelToLearningStage(const QString& label);

// The labels a lesson may hold in each of these fields, in table order: the ones that reach the
// cloud as a code and come back as themselves. The subjects end with their "其它" (code "QT").
QStringList subjectLabels();
QStringList courseTypeLabels();
QStringList learningStageLabels();
