/*
 * Keeps a converter profile private and its macro settings fixed by rewriting the profile's
 * settings file. prepare() first secures the folders, then builds the new file in memory: the old
 * items outside the scripting path are copied, and the entries of kMacroSettings are added after
 * them. macroSettingsHold() reads the file back against the same table, so a change to the table
 * or to the written form must suit both the writer and this check. The file's state lives on disk
 * alone; the object holds just the path.
 */
#include "slidegrab/officeprofile.h"

#include "slidegrab/slidegrablogging.h"
#include "slidegrab/wholefile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kScriptingPath = QStringLiteral("/org.openoffice.Office.Common/Security/Scripting");
const QString kRegistryNamespace = QStringLiteral("http://openoffice.org/2001/registry");

struct Setting {
    const char* name;
    const char* value; // nullptr: an empty list
};

// Macros off, whatever else says otherwise: execution disabled; security level "very high" (only
// trusted locations), with no trusted location and no trusted author.
const Setting kMacroSettings[] = {
    { "DisableMacrosExecution", "true" },
    { "MacroSecurityLevel", "3" },
    { "SecureURL", nullptr },
};

// Matches the scripting path itself and what lies below it. The slash in the prefix test keeps a
// sibling whose name merely begins with Scripting from counting as a child.
bool isScriptingItem(const QXmlStreamReader& reader)
{
    const QStringRef path = reader.attributes().value(kRegistryNamespace, QStringLiteral("path"));
    return path == kScriptingPath || path.startsWith(kScriptingPath + QLatin1Char('/'));
}

// True for a well-formed modifications file (root "items").
bool isModificationsFile(const QByteArray& existing)
{
    QXmlStreamReader reader(existing);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("items")
        || reader.namespaceUri() != kRegistryNamespace)
        return false;
    // The reader finds errors only as it gets to them, so the file is read to its end: one cut off
    // halfway has a good root and still fails here. Empty input already fails at the root.
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// Copies the items of a well-formed modifications file into writer, except those of the macro
// settings. The writer has the file's namespaces declared on its root, so copied names keep their
// prefixes.
void copyOtherItems(const QByteArray& existing, QXmlStreamWriter* writer)
{
    QXmlStreamReader reader(existing);
    reader.readNextStartElement();
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("item") && isScriptingItem(reader)) {
            reader.skipCurrentElement();
            continue;
        }
        writer->writeCurrentToken(reader);
        // Copies up to the end tag that matches the item. For an item holding a prop with a value,
        // depth goes 1, 2, 3, 2, 1, 0, and the last end tag is written before the loop stops.
        for (int depth = 1; depth > 0 && !reader.atEnd();) {
            reader.readNext();
            if (reader.isStartElement())
                ++depth;
            else if (reader.isEndElement())
                --depth;
            writer->writeCurrentToken(reader);
        }
        // The white space between items is skipped on reading, so this newline keeps one item to a
        // line without blank lines piling up over repeated runs.
        writer->writeCharacters(QStringLiteral("\n"));
    }
}

} // namespace

OfficeProfile::OfficeProfile(QString path)
    : m_path(std::move(path))
{
}

QString OfficeProfile::warmPath()
{
    // No cache folder (no home): no kept profile, rather than one under the root folder.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/slidegrab/office-profile");
}

QString OfficeProfile::lockPathOf(const QString& profilePath)
{
    return profilePath + QStringLiteral(".lock");
}

bool OfficeProfile::makePrivateFolder(const QString& folder) const
{
    if (!QDir().mkpath(folder))
        return false;
    struct stat info { };
    const QByteArray native = QFile::encodeName(folder);
    // lstat() does not follow a link at the folder's own name, so a link to a directory fails the
    // S_ISDIR test, although mkpath() accepts it.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    // The mask takes in the set-id and sticky bits too: a folder of mode 02700 differs from 0700
    // and goes through chmod, as does one made 0755 under a common umask.
    return (info.st_mode & 07777) == 0700 || ::chmod(native.constData(), 0700) == 0;
}

bool OfficeProfile::prepare() const
{
    // The outer folder comes first, so that it is already closed to others when the inner one is
    // made.
    if (!makePrivateFolder(m_path) || !makePrivateFolder(m_path + QStringLiteral("/user"))) {
        qCWarning(
            lcSlideGrab, "cannot make the converter profile %s a private folder", qUtf8Printable(m_path));
        return false;
    }
    if (!writeMacroSettings()) {
        qCWarning(lcSlideGrab, "cannot write the macro settings of the converter profile %s",
            qUtf8Printable(m_path));
        return false;
    }
    return true;
}

bool OfficeProfile::writeMacroSettings() const
{
    const QString fileName = m_path + QStringLiteral("/user/registrymodifications.xcu");
    QByteArray existing;
    {
        QFile file(fileName);
        // A file that is missing or cannot be opened leaves the bytes empty, which leads to a file
        // of the macro settings alone, without the warning below.
        if (file.open(QIODevice::ReadOnly))
            existing = file.readAll();
    }

    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.writeStartDocument();
    // Namespaces written before the start element are declared on that element, the root, which
    // copyOtherItems() relies on.
    writer.writeNamespace(kRegistryNamespace, QStringLiteral("oor"));
    writer.writeNamespace(QStringLiteral("http://www.w3.org/2001/XMLSchema"), QStringLiteral("xs"));
    writer.writeNamespace(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"), QStringLiteral("xsi"));
    writer.writeStartElement(kRegistryNamespace, QStringLiteral("items"));
    writer.writeCharacters(QStringLiteral("\n"));
    if (isModificationsFile(existing))
        copyOtherItems(existing, &writer);
    else if (!existing.isEmpty())
        qCWarning(lcSlideGrab, "the converter profile's settings in %s were unreadable and are replaced",
            qUtf8Printable(fileName));
    for (const Setting& setting : kMacroSettings) {
        writer.writeStartElement(QStringLiteral("item"));
        writer.writeAttribute(kRegistryNamespace, QStringLiteral("path"), kScriptingPath);
        writer.writeStartElement(QStringLiteral("prop"));
        writer.writeAttribute(kRegistryNamespace, QStringLiteral("name"), QLatin1String(setting.name));
        writer.writeAttribute(kRegistryNamespace, QStringLiteral("op"), QStringLiteral("fuse"));
        // A list setting still gets a value element, just an empty one: macroSettingsHold()
        // rejects a prop that has none.
        if (setting.value)
            writer.writeTextElement(QStringLiteral("value"), QLatin1String(setting.value));
        else
            writer.writeEmptyElement(QStringLiteral("value"));
        writer.writeEndElement();
        writer.writeEndElement();
        writer.writeCharacters(QStringLiteral("\n"));
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    QString error;
    if (writer.hasError())
        return false;
    if (!WholeFile::save(fileName, bytes, &error)) {
        qCWarning(lcSlideGrab, "cannot write %s: %s", qUtf8Printable(fileName), qUtf8Printable(error));
        return false;
    }
    return true;
}

bool OfficeProfile::macroSettingsHold() const
{
    QFile file(m_path + QStringLiteral("/user/registrymodifications.xcu"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray existing = file.readAll();
    if (!isModificationsFile(existing))
        return false;
    // Each of ours exactly once, with its value, and nothing else below the scripting settings.
    int found[sizeof kMacroSettings / sizeof kMacroSettings[0]] = {};
    QXmlStreamReader reader(existing);
    reader.readNextStartElement();
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("item") || !isScriptingItem(reader)) {
            reader.skipCurrentElement();
            continue;
        }
        // An item below the scripting path is never written by prepare(), so its presence alone
        // fails the check, whatever it holds.
        if (reader.attributes().value(kRegistryNamespace, QStringLiteral("path")) != kScriptingPath)
            return false;
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("prop"))
                return false;
            const QString name
                = reader.attributes().value(kRegistryNamespace, QStringLiteral("name")).toString();
            const QString op = reader.attributes().value(kRegistryNamespace, QStringLiteral("op")).toString();
            QString value;
            bool hasValue = false;
            while (reader.readNextStartElement()) {
                if (reader.name() != QLatin1String("value") || hasValue)
                    return false;
                // A child element inside the value puts the reader into an error state. The loops
                // then end early, and the hasError() test after them gives the refusal.
                value = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                hasValue = true;
            }
            bool known = false;
            for (std::size_t i = 0; i < sizeof kMacroSettings / sizeof kMacroSettings[0]; ++i) {
                const Setting& setting = kMacroSettings[i];
                if (name != QLatin1String(setting.name))
                    continue;
                known = true;
                if (op != QLatin1String("fuse") || !hasValue
                    || value != (setting.value ? QLatin1String(setting.value) : QLatin1String("")))
                    return false;
                // Counts per setting, not per item, so the settings may be spread over several
                // items or share one.
                ++found[i];
            }
            if (!known)
                return false;
        }
    }
    if (reader.hasError())
        return false;
    // A setting that is absent leaves 0 and a repeated one gives 2. Counts of 1, 1, 1 pass, while
    // 1, 2, 0 fail even though their sum is the same.
    for (const int count : found)
        if (count != 1)
            return false;
    return true;
}

// A failed removal is only logged and can leave part of the folder behind; the caller gets no
// result to act on.
void OfficeProfile::discard() const
{
    if (!QDir(m_path).removeRecursively())
        qCWarning(lcSlideGrab, "cannot remove the converter profile %s", qUtf8Printable(m_path));
}
