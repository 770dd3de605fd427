#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <functional>

// Reads "config.xml" in the application folder. Each getter reads the file anew and returns the
// value it found; a value that is not found leaves the member as it was (empty at first).
class KXConfigImpl : public QObject {
    Q_OBJECT
public:
    explicit KXConfigImpl(QObject* parent = nullptr);

    QString GetServerUrl();
    // The PEM text of Config/VelMora/Certificate read as certificates; empty when there is none or
    // it is not certificates alone. given (when not null) tells whether the element is there.
    QList<QSslCertificate> GetServerCertificates(bool* given = nullptr);
    QString GetUserCenterUrl();
    QString GetDownloadPageUrl();
    QString GetLocalReportUrl();
    QString GetReportBrowser();

    // Parses the file (a missing or unreadable file, or a parse error, gives a null document)
    // and hands the document to the function.
    static void ReadXml(const QString& filePath, const std::function<void(const QDomDocument&)>& onDocument);
    // Walks the "/"-separated path of first child elements from the node and hands the element
    // reached to the function (a null element when a step is missing).
    static void FindElement(const QDomNode& node, const QString& elementPath,
        const std::function<void(const QDomElement&)>& onElement);

private:
    void ReadAddress(const QString& elementPath, QString& member);
    static QString configPath();

    QString m_serverUrl;
    QString m_userCenterUrl;
    QString m_downloadPageUrl;
    QString m_localReportUrl;
    QString m_reportBrowser;
};
