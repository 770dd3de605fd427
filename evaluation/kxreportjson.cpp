#include "evaluation/kxreportjson.h"

#include "account/kxaccountdetails.h"
#include "account/kxorganizelist.h"
#include "account/kxorganizeuiitem.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxoverallevaluationbigitem.h"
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
        // Each mark with its drawing, which the report draws in the mark's row.
        { QStringLiteral("participation"),
            QJsonArray::fromVariantList(generator->tsDataWithBoards().toList()) },
        { QStringLiteral("activityType"), QJsonObject::fromVariantMap(generator->activityData().toMap()) },
    };
}
// The overall evaluation as the record file keeps it, with the board text of the whole and of each
// first-level item beside its board reference ("boardText"), for the report pages to draw.
QJsonObject curriculumAssessment(KXOverallEvaluationModel& overall)
{
    QJsonObject assessment = overall.toJson();
    QJsonObject whole = assessment.value(QStringLiteral("overall")).toObject();
    whole.insert(QStringLiteral("boardText"), overall.boardData());
    assessment.insert(QStringLiteral("overall"), whole);
    QJsonArray items = assessment.value(QStringLiteral("firstClassIndicatorSuit")).toArray();
    const QList<QObject*> bigItems = overall.bigItems();
    for (int i = 0; i < items.size() && i < bigItems.size(); ++i) {
        const auto* item = qobject_cast<const KXOverallEvaluationBigItem*>(bigItems.at(i));
        QJsonObject object = items.at(i).toObject();
        object.insert(QStringLiteral("boardText"), item ? item->boardData() : QString());
        items.replace(i, object);
    }
    assessment.insert(QStringLiteral("firstClassIndicatorSuit"), items);
    return assessment;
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
        { QStringLiteral("curriculumAssessment"), curriculumAssessment(*model.overallEvaluationModel()) },
    };
}
