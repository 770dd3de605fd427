/*
 * Loads a JSON file and hands it over only once it exists, opens, parses and has the expected
 * outermost shape, checked in that order.
 */
#include "templates/kxtemplatefilereader.h"

#include "core/kxlogwriter.h"

#include <QFile>
#include <QJsonParseError>

bool KxTemplateFileReader::read(const QString& path, Shape shape, const QString& tag,
    const QString& missingMessage, QJsonDocument& document)
{
    if (!QFile::exists(path)) {
        logLine(tag, QStringLiteral("%1:%2").arg(missingMessage, path));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(tag, QStringLiteral("打开文件失败"));
        return false;
    }
    QJsonParseError error;
    const QJsonDocument read = QJsonDocument::fromJson(file.readAll(), &error);
    // Only the outermost value is tested, not what it contains. A failed parse gives a null
    // document, which is neither shape.
    const bool shaped = shape == Shape::Array ? read.isArray() : read.isObject();
    if (error.error != QJsonParseError::NoError || !shaped) {
        logLine(tag, QStringLiteral("json指标文件解析出错"));
        return false;
    }
    document = read;
    return true;
}
