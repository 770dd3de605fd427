#include "evaluation/kxwebviewer.h"

#include "core/kxlogwriter.h"
#include "core/kxreportaccess.h"

#include <QDebug>
#include <QJsonDocument>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {
const QString kPrefix = QStringLiteral("zbtJsApi://");
const QString kGetReportData = QStringLiteral("GetReportData");
const QString kCloseRequested = QStringLiteral("CloseRequested");
const QString kReplyTemplate = QStringLiteral("zbtJsApi.onComplete('%1', %2);");

// The id is put between quotes into a script that runs in the page: only a closed set of
// characters can never leave those quotes or be expanded by the reply's fill. The pattern is
// anchored over the whole text: "$" alone would also match before a final line break, which would
// then land inside the script's string.
bool isRequestId(const QString& id)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}")));
    return pattern.match(id).hasMatch();
}

struct Request {
    QString id;
    QString command;
    QString key;
};

// False for an address that is not a complete request.
bool parse(const QString& uri, Request* request)
{
    if (!uri.startsWith(kPrefix, Qt::CaseInsensitive))
        return false;
    const int colon = uri.indexOf(QLatin1Char(':'), kPrefix.size());
    if (colon < 0)
        return false;
    const int slash = uri.indexOf(QLatin1Char('/'), colon + 1);
    if (slash < 0)
        return false;
    const int question = uri.indexOf(QLatin1Char('?'), slash + 1);
    if (question < 0)
        return false;
    request->id = uri.mid(colon + 1, slash - colon - 1);
    request->command = uri.mid(slash + 1, question - slash - 1);
    request->key = QUrlQuery(uri.mid(question + 1)).queryItemValue(QStringLiteral("key"));
    return isRequestId(request->id);
}
} // namespace

KxWebViewer::KxWebViewer()
    : QObject(nullptr)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

KxWebViewer* KxWebViewer::instance()
{
    static KxWebViewer viewer;
    return &viewer;
}

void KxWebViewer::setWebURL(QString web_url)
{
    if (m_webURL == web_url)
        return;
    m_webURL = web_url;
    emit webURLChanged(m_webURL);
}

void KxWebViewer::setPdfFileName(QString pdf_name)
{
    if (m_pdfFileName == pdf_name)
        return;
    m_pdfFileName = pdf_name;
    emit pdfFileNameChanged(m_pdfFileName);
}

void KxWebViewer::setReportData(QJsonObject report_data)
{
    m_reportData = report_data;
    // Its size only: the report holds pupils' names and scores.
    qDebug() << "KxWebViewer::setReportData, keys:" << m_reportData.size();
}

void KxWebViewer::setPageUrl(const QUrl& page)
{
    if (m_pageUrl == page)
        return;
    m_pageUrl = page;
    emit pageUrlChanged();
}

void KxWebViewer::runClient(QString uri)
{
    Request request;
    if (!parse(uri, &request)) {
        qDebug() << "KxWebViewer::runClient, not a bridge request, ignored";
        return;
    }
    // Another page in the view (one another local user serves on a port the server left, or one
    // a link led to) or a request without this run's key gets nothing, not even a refusal.
    if (!KxReportAccess::isOwnPage(m_pageUrl) || !KxReportAccess::isKey(request.key)) {
        KxLogWriter::instance().write(
            QStringLiteral("KxWebViewer::runClient, id %1 refused: not the program's own report page")
                .arg(request.id));
        return;
    }
    if (request.command == kCloseRequested) {
        emit closeRequested();
        return;
    }
    QJsonObject reply { { QStringLiteral("success"), request.command == kGetReportData ? 1 : 0 } };
    if (request.command == kGetReportData)
        reply.insert(QStringLiteral("reportdata"), m_reportData);
    // One fill of both places: a "%2" inside the id stays text, and the reply is JSON text,
    // which the page's script reads as an object literal.
    const QString script = kReplyTemplate.arg(
        request.id, QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
    KxLogWriter::instance().write(
        QStringLiteral("KxWebViewer::runClient, id %1 command %2 reply %3 characters")
            .arg(request.id, request.command, QString::number(script.size())));
    emit runClientResult(script);
}
