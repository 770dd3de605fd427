#pragma once

#include <QJsonDocument>
#include <QString>

// Reads a template document from a file of a lesson's material folder. Every failure is written to
// the log as "<tag>, <message>" and nothing else happens; the caller's document stays as it was.
class KxTemplateFileReader {
public:
    enum class Shape { Array, Object };

    // Reads path into document. missingMessage is the text logged, joined with the path by ":", when
    // no file exists there. Fails when the file cannot be opened, does not parse, or holds a JSON
    // value of another shape.
    static bool read(const QString& path, Shape shape, const QString& tag, const QString& missingMessage,
        QJsonDocument& document);
};
