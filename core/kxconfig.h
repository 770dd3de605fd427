#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <memory>

class KXConfigImpl;

// The installation-wide settings of "config.xml" beside the program: the web-API server, the
// user centre, the local report server and the download page. Read only; each getter reads the
// file anew. Empty values mean "not configured"; start-up decides what that means.
class KXConfig : public QObject {
    Q_OBJECT
public:
    explicit KXConfig(QObject* parent = nullptr);
    ~KXConfig() override;

    // Makes the reader when there is none; always true.
    bool Load();

    QString GetServerUrl() const;
    // The certificates trusted alone for the web-API server and its file store
    // (Config/VelMora/Certificate, PEM text): the loopback emulator's own, or the one a cloud
    // elsewhere is to be known by. Empty when none is given (the system's trusted certificates
    // then serve), or when the text is not certificates alone; given tells whether the element is
    // there, so that a start refuses an unreadable one instead of trusting the system's.
    QList<QSslCertificate> GetServerCertificates(bool* given = nullptr) const;
    QString GetUserCenterUrl() const;
    QString GetDownloadPageUrl() const;
    QString GetLocalReportUrl() const;
    // The browser program that shows the report pages (Config/LocalReport/Browser), a path as
    // written there; empty when none is configured.
    QString GetReportBrowser() const;

private:
    std::unique_ptr<KXConfigImpl> m_impl; // null until Load
};
