/*
 * Looks up single settings in the XML file beside the program. A getter passes a function through
 * ReadXml, which parses the file, to FindElement, which walks to an element; both call their
 * function before returning, so the lambdas may capture locals and members by reference. A setting
 * that is absent or malformed yields no new value: the address, page and browser getters then
 * return what an earlier call found.
 */
#include "core/kxconfigimpl.h"

#include "core/kxdirhelper.h"
#include "platform/cloudtrust/cloudtrust.h"

#include <QFile>
#include <QStringList>

KXConfigImpl::KXConfigImpl(QObject* parent)
    : QObject(parent)
{
}

QString KXConfigImpl::configPath()
{
    return KxDirHelper::applicationDir() + QStringLiteral("/config.xml");
}

void KXConfigImpl::ReadXml(
    const QString& filePath, const std::function<void(const QDomDocument&)>& onDocument)
{
    QDomDocument document;
    QFile file(filePath);
    if (file.exists() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // A parse error leaves the document empty (Qt would keep what it read before the error);
        // it is not reported.
        if (!document.setContent(&file, false))
            document = QDomDocument();
        file.close();
    }
    // Runs for a null document too, so callers must cope with one.
    onDocument(document);
}

void KXConfigImpl::FindElement(const QDomNode& node, const QString& elementPath,
    const std::function<void(const QDomElement&)>& onElement)
{
    QDomNode current = node;
    const QStringList parts = elementPath.split(QLatin1Char('/'));
    // A missing step gives a null node, whose children are null as well, so the walk needs no
    // check and ends in a null element.
    for (const QString& part : parts)
        current = current.firstChildElement(part);
    onElement(current.toElement());
}

void KXConfigImpl::ReadAddress(const QString& elementPath, QString& member)
{
    ReadXml(configPath(), [&](const QDomDocument& document) {
        if (!document.isDocument())
            return;
        FindElement(document, elementPath, [&](const QDomElement& element) {
            const QDomElement host = element.firstChildElement(QStringLiteral("Host"));
            const QDomElement port = element.firstChildElement(QStringLiteral("Port"));
            if (host.isNull() || port.isNull())
                return;
            const QString hostText = host.text();
            const QString portText = port.text();
            if (hostText.isEmpty() || portText.isEmpty())
                return;
            bool isNumber = false;
            // Only the success flag is used; the address takes the text itself. A port of "80a"
            // fails here and leaves member unchanged.
            portText.toInt(&isNumber, 10);
            if (!isNumber)
                return;
            member = QStringLiteral("http://") + hostText + QLatin1Char(':') + portText;
        });
    });
}

QString KXConfigImpl::GetServerUrl()
{
    ReadAddress(QStringLiteral("Config/VelMora"), m_serverUrl);
    return m_serverUrl;
}

QList<QSslCertificate> KXConfigImpl::GetServerCertificates(bool* given)
{
    // Kept in a local, not a member: a certificate taken out of the file is gone at the next call.
    QList<QSslCertificate> certificates;
    if (given)
        *given = false;
    ReadXml(configPath(), [&](const QDomDocument& document) {
        FindElement(document, QStringLiteral("Config/VelMora/Certificate"), [&](const QDomElement& element) {
            if (element.isNull())
                return;
            // Set before the text is parsed, so that unreadable text shows as given with an empty
            // list.
            if (given)
                *given = true;
            certificates = cloudtrust::fromPem(element.text().toLatin1());
        });
    });
    return certificates;
}

QString KXConfigImpl::GetUserCenterUrl()
{
    ReadAddress(QStringLiteral("Config/UserCenter"), m_userCenterUrl);
    return m_userCenterUrl;
}

QString KXConfigImpl::GetLocalReportUrl()
{
    ReadAddress(QStringLiteral("Config/LocalReport"), m_localReportUrl);
    return m_localReportUrl;
}

QString KXConfigImpl::GetReportBrowser()
{
    ReadXml(configPath(), [&](const QDomDocument& document) {
        FindElement(document, QStringLiteral("Config/LocalReport/Browser"), [&](const QDomElement& element) {
            // An element of blanks alone counts as absent, and line breaks around the path are
            // dropped.
            if (!element.isNull() && !element.text().trimmed().isEmpty())
                m_reportBrowser = element.text().trimmed();
        });
    });
    return m_reportBrowser;
}

QString KXConfigImpl::GetDownloadPageUrl()
{
    ReadXml(configPath(), [&](const QDomDocument& document) {
        if (!document.isDocument())
            return;
        FindElement(document, QStringLiteral("Config/VelMora"), [&](const QDomElement& element) {
            // Unlike the addresses, the page is one complete text, taken as written.
            const QDomElement page = element.firstChildElement(QStringLiteral("DownloadPage"));
            if (!page.isNull() && !page.text().isEmpty())
                m_downloadPageUrl = page.text();
        });
    });
    return m_downloadPageUrl;
}
