/*
 * Judges entry names by the extraction's own rules and rewrites only those that fail them.
 */
#include "packwell/entrynames.h"

#include "packwell/extractionroot.h"

#include <QStringList>

bool EntryNames::hasControlCharacter(const QString& name)
{
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

bool EntryNames::isExtractable(const QString& name)
{
    return !hasControlCharacter(name) && ExtractionRoot::isSafeName(name);
}

QString EntryNames::extractable(const QString& name)
{
    QString slashed = name;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The check runs on the slashed form, but a name that passes is returned with its backslashes
    // kept.
    if (isExtractable(slashed))
        return name;
    // NUL is a control character too.
    for (QChar& c : slashed) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    while (slashed.startsWith(QLatin1Char('/')))
        slashed.remove(0, 1);
    QStringList parts = slashed.split(QLatin1Char('/'));
    for (QString& part : parts) {
        if (part == QLatin1String(".."))
            part = QStringLiteral("__");
    }
    slashed = parts.join(QLatin1Char('/'));
    // This runs after the slashes are stripped, since that can bring a drive letter to the front:
    // "/C:/a" becomes "C:/a", then "C_/a".
    if (slashed.size() >= 2 && slashed.at(1) == QLatin1Char(':')
        && ExtractionRoot::isDriveLetter(slashed.at(0)))
        slashed[1] = QLatin1Char('_');
    return slashed;
}
