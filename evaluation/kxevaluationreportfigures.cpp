/*
 * Turns one evaluation's current contents into report output and keeps no results of its own: the
 * seat statistics go back into the evaluation's model, the JSON to the caller or into a file.
 * Showing the page checks the address first, then saves the JSON, then starts the browser, so a
 * refused address leaves an earlier index.json untouched.
 */
#include "evaluation/kxevaluationreportfigures.h"

#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "core/kxreportaccess.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxreportbrowser.h"
#include "evaluation/kxreportjson.h"
#include "evaluation/kxseatstrackstatisticalmodel.h"

#include <QJsonDocument>
#include <QPointer>

KxEvaluationReportFigures::KxEvaluationReportFigures(KXEvaluationModel* evaluation)
    : QObject(evaluation)
    , m_evaluation(evaluation)
{
}

void KxEvaluationReportFigures::updateSeatStatistics()
{
    m_evaluation->seatsStatisticalModel()->setItems(
        KXSeatsTrackStatisticalModel::collect(m_evaluation->records(), m_evaluation->seatsModel()));
}

QJsonObject KxEvaluationReportFigures::reportJson(const QVariant& course)
{
    return KxReportJson::build(*m_evaluation, course);
}

bool KxEvaluationReportFigures::openInBrowser(const QVariant& course, const QString& reportHtml)
{
    // The outcome can arrive after the evaluation, and this child with it, has been deleted; the
    // guarded pointer then turns the callback into a no-op.
    const QPointer<KxEvaluationReportFigures> self(this);
    const auto tell = [self](bool opened, const QString& reason) {
        if (self)
            emit self->browserFinished(opened, reason);
    };
    const QString refused = KxReportBrowser::refusal(reportHtml);
    if (!refused.isEmpty()) {
        logLine("KXEvaluationModel::openReportFromWeb",
            QStringLiteral("%1: %2").arg(refused, KxReportAccess::withoutKey(reportHtml)));
        tell(false, refused);
        return false;
    }
    const QJsonObject report = reportJson(course);
    if (!KxDirHelper::saveJson(
            QStringLiteral("index"), QJsonDocument(report), KxDirHelper::reportJsonDir())) {
        logLine("KXEvaluationModel::openReportFromWeb", QStringLiteral("保存到文件失败"));
        tell(false, QStringLiteral("报告数据保存失败"));
        return false;
    }
    return KxReportBrowser::open(reportHtml, tell);
}
