/*
 * Looks up version strings in a block that is compiled in or passed by the caller. Load() must run
 * before the getters, which return empty strings until then.
 */
#include "core/versionresource.h"

#include <QCoreApplication>

// The block is kept by reference, so it must outlive this object.
VersionResource::VersionResource(const QString& filePath, const VersionBlock& block)
    : m_filePath(filePath)
    , m_block(block)
{
}

bool VersionResource::Load()
{
    if (m_block.isEmpty())
        return false;
    if (m_block.translations.isEmpty())
        return false;
    m_translation = m_block.translations.first();

    // Both numbers are padded to four digits, as the table's keys need: 0x0409 and 0x04b0 give
    // "\StringFileInfo\040904b0\".
    const QString prefix = QStringLiteral("\\StringFileInfo\\%1%2\\")
                               .arg(m_translation.first, 4, 16, QLatin1Char('0'))
                               .arg(m_translation.second, 4, 16, QLatin1Char('0'));
    const QPair<const char*, std::wstring*> fields[] = {
        { "FileDescription", &m_fileDescription },
        { "FileVersion", &m_fileVersion },
        { "InternalName", &m_internalName },
        { "CompanyName", &m_companyName },
        { "LegalCopyright", &m_legalCopyright },
        { "OriginalFilename", &m_originalFilename },
        { "ProductName", &m_productName },
        { "ProductVersion", &m_productVersion },
    };
    for (const auto& field : fields) {
        const auto it = m_block.strings.constFind(prefix + QLatin1String(field.first));
        if (it == m_block.strings.constEnd())
            return false;
        *field.second = it->toStdWString();
    }
    return true;
}

QString VersionResource::runningProductVersion()
{
    VersionResource resource(QCoreApplication::applicationFilePath());
    // The result can be ignored: ProductVersion is filled last, so after any failure it is still
    // empty.
    resource.Load();
    return QString::fromStdWString(resource.productVersion());
}
