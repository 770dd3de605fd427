#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// The bridge between the report pages shown inside the program and the report data. A page asks
// by navigating to "zbtJsApi://<host>:<id>/<command>?<query>"; the QML interface hands that
// address to runClient and runs the script of runClientResult in the page (Qt WebEngine reports
// such navigations only under the unknown-URL-scheme policy "allow all"). One object for the
// whole program (instance()), owned by the program; its report data stays until QML sets new
// data, also across evaluations. GUI thread only.
class KxWebViewer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString webURL READ webURL WRITE setWebURL NOTIFY webURLChanged)
    Q_PROPERTY(QString pdfFileName READ pdfFileName WRITE setPdfFileName NOTIFY pdfFileNameChanged)
public:
    static KxWebViewer* instance();

    // Kept for QML; the program itself does not read them.
    virtual QString webURL() const { return m_webURL; }
    virtual void setWebURL(QString web_url);
    virtual QString pdfFileName() const { return m_pdfFileName; }
    virtual void setPdfFileName(QString pdf_name);

    // Answers one bridge address. Only well-formed requests are answered: the prefix
    // "zbtJsApi://" (any case: Qt lower-cases URL schemes), then up to a ":", a request id of 1 to
    // 64 letters, digits, "_" or "-", a "/", the command and a "?" (the query is not used).
    // Anything else is ignored. "CloseRequested" emits closeRequested(); "GetReportData" emits
    // runClientResult with "zbtJsApi.onComplete('<id>', {"success":1,"reportdata":<report>});";
    // any other command gets {"success":0} without the report. The log names the id, the command
    // and the length of the reply, never the report (it holds pupils' names and scores).
    Q_INVOKABLE virtual void runClient(QString uri);
    // Stores the report JSON that later GetReportData requests receive.
    Q_INVOKABLE virtual void setReportData(QJsonObject report_data);

    QJsonObject reportData() const { return m_reportData; }

signals:
    void webURLChanged(QString web_url);
    void pdfFileNameChanged(QString pdf_name);
    // The script that QML runs in the page.
    void runClientResult(QString uri);
    // The page asks QML to close the report view.
    void closeRequested();

private:
    KxWebViewer();

    QString m_webURL;
    QString m_pdfFileName = QStringLiteral("default.pdf");
    QJsonObject m_reportData;
};
