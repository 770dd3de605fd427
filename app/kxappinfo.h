#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// Tells the QML interface where the program's web pages are and which version it is: the local
// pages in the application folder, the configured addresses and the product version.
class KXAppInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl boardHtmlUrl READ boardHtmlUrl CONSTANT)
    Q_PROPERTY(QUrl tsHtmlUrl READ tsHtmlUrl CONSTANT)
    Q_PROPERTY(QUrl tsSummaryHtmlUrl READ tsSummaryHtmlUrl CONSTANT)
    Q_PROPERTY(QUrl activityHtmlUrl READ activityHtmlUrl CONSTANT)
    Q_PROPERTY(QUrl activityActorHtmlUrl READ activityActorHtmlUrl CONSTANT)
    Q_PROPERTY(QString reportHtmlUrl READ reportHtmlUrl WRITE setReportHtmlUrl)
    Q_PROPERTY(QString userCenterUrl READ userCenterUrl WRITE setUserCenterUrl NOTIFY userCenterUrlChanged)
    Q_PROPERTY(
        QString downloadPageUrl READ downloadPageUrl WRITE setDownloadPageUrl NOTIFY downloadPageUrlChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    explicit KXAppInfo(QObject* parent = nullptr);

    QUrl boardHtmlUrl() const { return m_boardHtmlUrl; }
    QUrl tsHtmlUrl() const { return m_tsHtmlUrl; }
    QUrl tsSummaryHtmlUrl() const { return m_tsSummaryHtmlUrl; }
    QUrl activityHtmlUrl() const { return m_activityHtmlUrl; }
    QUrl activityActorHtmlUrl() const { return m_activityActorHtmlUrl; }
    QString reportHtmlUrl() const { return m_reportHtmlUrl; }
    QString userCenterUrl() const { return m_userCenterUrl; }
    QString downloadPageUrl() const { return m_downloadPageUrl; }
    // The product version of the running executable, read anew at every call.
    QString version() const;

public slots:
    // Stores the text without comparing and without a change signal.
    void setReportHtmlUrl(const QString& report_url);
    void setUserCenterUrl(const QString& userCenterUrl);
    void setDownloadPageUrl(const QString& downloadPageUrl);

signals:
    void userCenterUrlChanged(QString userCenterUrl);
    void downloadPageUrlChanged(QString downloadPageUrl);

private:
    QUrl m_boardHtmlUrl;
    QUrl m_tsHtmlUrl;
    QUrl m_tsSummaryHtmlUrl;
    QUrl m_activityHtmlUrl;
    QUrl m_activityActorHtmlUrl;
    QString m_reportHtmlUrl;
    QString m_userCenterUrl;
    QString m_downloadPageUrl;
};
