#pragma once

#include <QHash>
#include <QPair>
#include <QString>
#include <QVector>
#include <string>

// The version information of an executable: translations and a string table keyed by the query
// path "\StringFileInfo\<language><code page>\<name>" (language and code page as four lower-case
// hexadecimal digits each). There is no version resource on Linux, so the build compiles the
// program's own block into the executable (VersionBlock::builtin()).
struct VersionBlock {
    QVector<QPair<quint16, quint16>> translations; // "\VarFileInfo\Translation"
    QHash<QString, QString> strings;

    bool isEmpty() const { return translations.isEmpty() && strings.isEmpty(); }
    static const VersionBlock& builtin();
};

// Reads the eight standard strings of a file's version information under its first translation.
class VersionResource {
public:
    explicit VersionResource(const QString& filePath, const VersionBlock& block = VersionBlock::builtin());

    // Fills the strings in the order FileDescription, FileVersion, InternalName, CompanyName,
    // LegalCopyright, OriginalFilename, ProductName, ProductVersion. False when the block or its
    // translation is missing, or at the first missing string; the strings after it stay empty.
    bool Load();

    std::wstring productVersion() const { return m_productVersion; }
    // The product version of the running executable, read anew at every call.
    static QString runningProductVersion();
    std::wstring fileVersion() const { return m_fileVersion; }

private:
    QString m_filePath;
    const VersionBlock& m_block;
    QPair<quint16, quint16> m_translation { 0, 0 };
    std::wstring m_fileDescription;
    std::wstring m_fileVersion;
    std::wstring m_internalName;
    std::wstring m_companyName;
    std::wstring m_legalCopyright;
    std::wstring m_originalFilename;
    std::wstring m_productName;
    std::wstring m_productVersion;
};
