#include "evaluation/kxreportjson.h"

#include "account/kxaccountdetails.h"
#include "account/kxorganizelist.h"
#include "account/kxorganizeuiitem.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxoverallevaluationmodel.h"
#include "evaluation/kxreportdatagenerator.h"
#include "lessons/kxevaluationattribute.h"

#include <QJsonArray>

namespace {
// The name of the signed-in account's current organisation; empty when it has none.
QString currentOrganizeName()
{
    KxAccountDetails* account = KxAccountDetails::instance();
    if (!account->organizeList())
        return {};
    const auto item = account->organizeList()->FindOrganizeItem(account->currentOrganizeGuid());
    return item ? item->organizeName() : QString();
}

QJsonObject teachingAssessment(KXEvaluationModel& model)
{
    KXReportDataGenerator* generator = model.reportDataGenerator();
    const QVariant structure = generator->lessonStructureData();
    const QJsonValue datalist
        = structure.isValid() ? structure.toJsonObject().value(QLatin1String("datalist")) : QJsonValue();
    return {
        { QStringLiteral("curriculumStructure"), datalist.isArray() ? datalist : QJsonValue(QJsonObject()) },
        // toList() and toMap() of the integer 0 that stands for "no records" are empty.
        { QStringLiteral("participation"), QJsonArray::fromVariantList(generator->tsData().toList()) },
        { QStringLiteral("activityType"), QJsonObject::fromVariantMap(generator->activityData().toMap()) },
    };
}
} // namespace

QJsonObject KxReportJson::build(KXEvaluationModel& model, const QVariant& course)
{
    const auto* lesson = qobject_cast<const KXEvaluationAttribute*>(course.value<QObject*>());
    if (!lesson)
        return {};
    // The lesson object's creatorName; a bare set of lesson fields has none.
    QString evaluator = lesson->property("creatorName").toString();
    if (evaluator.isEmpty())
        evaluator = KxAccountDetails::instance()->realName();
    return {
        { QStringLiteral("course"), lesson->name() + QStringLiteral("-课堂观察报告") },
        { QStringLiteral("title"), lesson->gradeSection() + lesson->subject() + lesson->lessonType() },
        { QStringLiteral("lecturer"), lesson->teacherName() },
        { QStringLiteral("class"), lesson->className() },
        { QStringLiteral("school"), lesson->schoolName() },
        { QStringLiteral("evaluator"), evaluator },
        { QStringLiteral("units"), currentOrganizeName() },
        { QStringLiteral("createTime"), lesson->courseDatetime().toString(QStringLiteral("yyyy/MM/dd")) },
        { QStringLiteral("teachingAssessment"), teachingAssessment(model) },
        { QStringLiteral("curriculumAssessment"), model.overallEvaluationModel()->toJson() },
    };
}
