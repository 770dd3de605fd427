#pragma once

#include <QJsonObject>
#include <QVariant>

class KXEvaluationModel;

// Builds the report JSON of an evaluation, the data of the report pages: the lesson's fields
// ("course", "title", "lecturer", "class", "school", "evaluator", "units", "createTime"), the report
// data of the time line ("teachingAssessment") and the overall evaluation
// ("curriculumAssessment"). Everything is computed anew at each call; writing the overall
// evaluation stores new board data files. GUI thread only.
class KxReportJson {
public:
    KxReportJson() = delete;

    // The report for the lesson object in `course` (its descriptive fields are read there, not
    // from the model's own copy); an empty object when `course` holds no lesson object.
    static QJsonObject build(KXEvaluationModel& model, const QVariant& course);
};
