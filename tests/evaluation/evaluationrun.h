#pragma once

#include "core/kxdirhelper.h"
#include "evaluation/kxevaluationmodel.h"
#include "lessons/kxcoursedetails.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

// A teacher's evaluation of a lesson as the evaluation page runs it: the model the lesson makes,
// started with its time fixed, one mark every ten seconds, then 结束. Used by the lesson tests and
// by the second device's process. Needs the lesson evaluations installed
// (KxLessonEvaluationsProvider).
namespace EvaluationRun {

// Whether 结束 wrote the record of `marks` marks (the lesson then holds a finished record, unsent).
inline bool finish(KxCourseDetails& lesson, int marks)
{
    lesson.Evaluate();
    auto* model = qobject_cast<KXEvaluationModel*>(KxCourseDetails::publishedEvaluationModel());
    if (!model)
        return false;
    model->start(1, 0);
    for (int i = 1; i <= marks; ++i) {
        model->setTickCount(10 * i);
        model->add();
    }
    return model->finish();
}

// The marks of the lesson's finished record on disk here; -1 when there is none.
inline int marksHere(const QUuid& lessonId)
{
    QFile file(KxDirHelper::recordDir(lessonId) + KxDirHelper::recordFileName());
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QJsonObject top = QJsonDocument::fromJson(file.readAll()).object();
    return top.value(QStringLiteral("evaluationRecord"))
        .toObject()
        .value(QStringLiteral("records"))
        .toArray()
        .size();
}

} // namespace EvaluationRun
