/*
 * Passes each getter to a reader object that Load makes; until then the getters return empty
 * values. A second Load keeps the reader.
 */
#include "core/kxconfig.h"

#include "core/kxconfigimpl.h"

KXConfig::KXConfig(QObject* parent)
    : QObject(parent)
{
}

// Defaulted here, where KXConfigImpl is a complete type, as unique_ptr needs to delete it.
KXConfig::~KXConfig() = default;

bool KXConfig::Load()
{
    if (!m_impl)
        m_impl = std::make_unique<KXConfigImpl>();
    return true;
}

QString KXConfig::GetServerUrl() const
{
    return m_impl ? m_impl->GetServerUrl() : QString();
}
QList<QSslCertificate> KXConfig::GetServerCertificates(bool* given) const
{
    // Cleared here too, for the case without a reader.
    if (given)
        *given = false;
    return m_impl ? m_impl->GetServerCertificates(given) : QList<QSslCertificate>();
}
QString KXConfig::GetUserCenterUrl() const
{
    return m_impl ? m_impl->GetUserCenterUrl() : QString();
}
QString KXConfig::GetDownloadPageUrl() const
{
    return m_impl ? m_impl->GetDownloadPageUrl() : QString();
}
QString KXConfig::GetLocalReportUrl() const
{
    return m_impl ? m_impl->GetLocalReportUrl() : QString();
}
QString KXConfig::GetReportBrowser() const
{
    return m_impl ? m_impl->GetReportBrowser() : QString();
}
