#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

class KXEvaluationModel;

// The figures of an evaluation's report, from its time line and parts: the seat statistics, the
// report JSON, and the report page that shows it in an outside browser.
// GUI thread only.
class KxEvaluationReportFigures : public QObject {
    Q_OBJECT
public:
    // The figures of `evaluation`, its child.
    explicit KxEvaluationReportFigures(KXEvaluationModel* evaluation);

    // Rebuilds the seat statistics from every mark of the time line (the filter plays no part); a
    // time line without student, group or class end points empties them.
    void updateSeatStatistics();
    // The report JSON for the lesson object in `course`, its fields read from that object; an
    // empty object when it holds none. Writes the overall evaluation's board data anew.
    QJsonObject reportJson(const QVariant& course);
    // Writes the report JSON as index.json into the user's report data folder and shows
    // `reportHtml` in an outside browser (see KxReportBrowser). False, with nothing started, when
    // the address is no report address or the file cannot be written. Whether the browser opened
    // the page follows as browserFinished, for every call.
    bool openInBrowser(const QVariant& course, const QString& reportHtml);

signals:
    // Emitted at once when openInBrowser returns false, else once the browser has been watched.
    void browserFinished(bool opened, QString reason);

private:
    KXEvaluationModel* m_evaluation; // the parent
};
