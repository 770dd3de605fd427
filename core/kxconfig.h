#pragma once

#include <QObject>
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
    QString GetUserCenterUrl() const;
    QString GetDownloadPageUrl() const;
    QString GetLocalReportUrl() const;
    // The browser program that shows the report pages (Config/LocalReport/Browser), a path as
    // written there; empty when none is configured.
    QString GetReportBrowser() const;

private:
    std::unique_ptr<KXConfigImpl> m_impl; // null until Load
};
