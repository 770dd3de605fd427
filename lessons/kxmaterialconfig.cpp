/*
 * Wraps one JSON object and maps its entries to files of a lesson's material folder. The static
 * builders return loose entries, which take effect once a setter puts them under a key; the
 * readers look the same keys up again. Both path readers hand an entry's folder and name to
 * KxLessonPath::join along with the one folder they accept, so the folder stored in the
 * configuration is checked against the key.
 */
#include "lessons/kxmaterialconfig.h"

#include "lessons/kxlessonpath.h"

#include <QDir>

// These keys are built during static initialisation, so a static initialiser in another source
// file must not read them: the order between source files is undefined.
const QString KxMaterialConfig::courseDetailsKey = QStringLiteral("courseDetails");
const QString KxMaterialConfig::activityIndicatorKey = QStringLiteral("activityIndicator");
const QString KxMaterialConfig::evaluationIndicatorKey = QStringLiteral("evaluationIndicator");
const QString KxMaterialConfig::seatsTableKey = QStringLiteral("seatsTable");
const QString KxMaterialConfig::segmentIndicatorKey = QStringLiteral("segmentIndicator");
const QString KxMaterialConfig::originalCoursewaresKey = QStringLiteral("originalCoursewares");

namespace {
const QString guidKey = QStringLiteral("guid");
const QString nameKey = QStringLiteral("name");
const QString pathKey = QStringLiteral("path");
} // namespace

QUuid KxMaterialConfig::segmentIndicatorId()
{
    return QUuid(QStringLiteral("{0F9A3E56-8B2D-4CD9-BE84-1F8036B93AD1}"));
}

KxMaterialConfig::KxMaterialConfig(const QJsonObject& config)
    : m_config(config)
{
}

QString KxMaterialConfig::displayNameKey(const QString& key)
{
    return key + QStringLiteral("Name");
}

QJsonObject KxMaterialConfig::templateEntry(const QString& key, const QUuid& id, const QString& displayName)
{
    // toString keeps the braces and writes lower-case hex digits, so the segment set's document is
    // named "{0f9a3e56-8b2d-4cd9-be84-1f8036b93ad1}.json".
    const QString idText = id.toString();
    return QJsonObject { { guidKey, idText }, { nameKey, idText + QStringLiteral(".json") }, { pathKey, key },
        { displayNameKey(key), displayName } };
}

QJsonObject KxMaterialConfig::segmentEntry()
{
    const QString idText = segmentIndicatorId().toString();
    return QJsonObject { { guidKey, idText }, { nameKey, idText + QStringLiteral(".json") },
        { pathKey, segmentIndicatorKey } };
}

QJsonObject KxMaterialConfig::coursewareEntry(const QString& fileName)
{
    return QJsonObject { { nameKey, fileName }, { pathKey, originalCoursewaresKey } };
}

void KxMaterialConfig::setCourseDetails(const QJsonObject& details)
{
    m_config.insert(courseDetailsKey, details);
}

void KxMaterialConfig::setEntry(const QString& key, const QJsonObject& entry)
{
    // insert replaces what the key held, so after two calls with one key the later entry stands.
    m_config.insert(key, entry);
}

void KxMaterialConfig::setOriginalCoursewares(const QJsonArray& coursewares)
{
    m_config.insert(originalCoursewaresKey, coursewares);
}

QJsonObject KxMaterialConfig::courseDetails() const
{
    return m_config.value(courseDetailsKey).toObject();
}

QJsonObject KxMaterialConfig::entry(const QString& key) const
{
    return m_config.value(key).toObject();
}

QJsonArray KxMaterialConfig::originalCoursewares() const
{
    return m_config.value(originalCoursewaresKey).toArray();
}

QString KxMaterialConfig::displayName(const QString& key) const
{
    // A missing entry reads as an empty object, so an absent name comes out as empty text.
    return entry(key).value(displayNameKey(key)).toString();
}

QString KxMaterialConfig::documentPath(
    const QString& materialDir, const QString& key, const QString& tag) const
{
    const QJsonObject e = entry(key);
    const QString path = e.value(pathKey).toString();
    const QString name = e.value(nameKey).toString();
    // Both parts must be empty to count as naming nothing; an entry with just one of them still
    // goes through join.
    if (path.isEmpty() && name.isEmpty())
        return materialDir + QDir::separator();
    // Each document lives in the folder its key names; nothing else is a document of the lesson.
    return KxLessonPath::join(materialDir, path, name, { key }, tag);
}

QStringList KxMaterialConfig::originalCoursewareFiles(const QString& materialDir, const QString& tag) const
{
    QStringList files;
    for (const QJsonValue& element : originalCoursewares()) {
        const QJsonObject e = element.toObject();
        const QString file = KxLessonPath::join(materialDir, e.value(pathKey).toString(),
            e.value(nameKey).toString(), { originalCoursewaresKey }, tag);
        // A refused entry is dropped, so positions here need not match the array: three entries
        // with the second refused give two files.
        if (!file.isEmpty())
            files.append(file);
    }
    return files;
}
