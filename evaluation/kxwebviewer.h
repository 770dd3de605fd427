#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

// The bridge between the report pages shown inside the program and the report data. A page asks
// by navigating to "zbtJsApi://<host>:<id>/<command>?key=<key>"; the QML interface hands that
// address to runClient and runs the script of runClientResult in the page (Qt WebEngine reports
// such navigations only under the unknown-URL-scheme policy "allow all"). It answers only the
// program's own pages: the report view names the page it shows in pageUrl, which must be one the
// program's own report server serves for this run (KxReportAccess::isOwnPage), and the request
// must carry this run's key, which such a page reads from its own address. One object for the
// whole program (instance()), owned by the program; its report data stays until QML sets new
// data, also across evaluations. GUI thread only.
class KxWebViewer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString webURL READ webURL WRITE setWebURL NOTIFY webURLChanged)
    Q_PROPERTY(QString pdfFileName READ pdfFileName WRITE setPdfFileName NOTIFY pdfFileNameChanged)
    Q_PROPERTY(QUrl pageUrl READ pageUrl WRITE setPageUrl NOTIFY pageUrlChanged)
public:
    static KxWebViewer* instance();

    // Kept for QML; the program itself does not read them.
    virtual QString webURL() const { return m_webURL; }
    virtual void setWebURL(QString web_url);
    virtual QString pdfFileName() const { return m_pdfFileName; }
    virtual void setPdfFileName(QString pdf_name);

    // The address of the page the report view shows; set by the view, not by the page.
    QUrl pageUrl() const { return m_pageUrl; }
    void setPageUrl(const QUrl& page);

    // Answers one bridge address. Only well-formed requests of the program's own page are
    // answered: the prefix "zbtJsApi://" (any case: Qt lower-cases URL schemes), then up to a
    // ":", a request id of 1 to 64 letters, digits, "_" or "-", a "/", the command, a "?" and a
    // query whose "key" is this run's key, while pageUrl is an own page. Anything else is ignored
    // (and logged without the key). "CloseRequested" emits closeRequested(); "GetReportData" emits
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
    void pageUrlChanged();
    // The script that QML runs in the page.
    void runClientResult(QString uri);
    // The page asks QML to close the report view.
    void closeRequested();

private:
    KxWebViewer();

    QString m_webURL;
    QString m_pdfFileName = QStringLiteral("default.pdf");
    QJsonObject m_reportData;
    QUrl m_pageUrl;
};
