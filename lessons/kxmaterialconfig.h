#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

// The material configuration of a lesson: one JSON object naming the chosen template documents,
// the account's segment indicator set, the original PowerPoint files and the lesson's descriptive
// fields, all lying in the lesson's material folder. It is written as spec.json there and stored
// as compact text with the lesson's record row.
//
// Builders make the entries a saved lesson writes; the reader answers the entries and the paths of
// the documents. A configuration travels with downloaded and shared lessons, so every path built
// from it goes through KxLessonPath: a document must be a plain file name inside the entry's own
// folder of the material folder, and anything else is refused (logged, given as an empty path).
class KxMaterialConfig {
public:
    // Top-level keys.
    static const QString courseDetailsKey;
    static const QString activityIndicatorKey;
    static const QString evaluationIndicatorKey;
    static const QString seatsTableKey;
    static const QString segmentIndicatorKey;
    static const QString originalCoursewaresKey;

    // The account's one segment indicator set.
    static QUuid segmentIndicatorId();

    explicit KxMaterialConfig(const QJsonObject& config = QJsonObject());

    // ---- Building ----
    // {"guid", "name": id text + ".json", "path": folder, <nameKey>: displayName} for one of
    // activityIndicatorKey, evaluationIndicatorKey, seatsTableKey (the key is also the folder).
    static QJsonObject templateEntry(const QString& key, const QUuid& id, const QString& displayName);
    // The segment entry: {"guid", "name", "path": "segmentIndicator"}, no display name.
    static QJsonObject segmentEntry();
    // {"name": fileName, "path": "originalCoursewares"}.
    static QJsonObject coursewareEntry(const QString& fileName);
    // Sets "courseDetails", or a template, segment or courseware entry.
    void setCourseDetails(const QJsonObject& details);
    void setEntry(const QString& key, const QJsonObject& entry);
    void setOriginalCoursewares(const QJsonArray& coursewares);

    // ---- Reading ----
    QJsonObject object() const { return m_config; }
    // A missing key gives an empty object or array.
    QJsonObject courseDetails() const;
    QJsonObject entry(const QString& key) const;
    QJsonArray originalCoursewares() const;
    // The display name of a template entry, under "activityIndicatorName" and its kin.
    QString displayName(const QString& key) const;
    // The document file of a template or segment entry: materialDir + "path" + "/" + "name".
    // An entry that names nothing (no path and no name) gives materialDir + "/", which no loader
    // can read; an entry that leaves its folder gives the empty text after one log line under tag.
    QString documentPath(const QString& materialDir, const QString& key, const QString& tag) const;
    // The files of the "originalCoursewares" entries, in order: materialDir + "path" + "/" +
    // "name" for an entry of a plain name in the folder "originalCoursewares"; any other entry is
    // left out after one log line under tag.
    QStringList originalCoursewareFiles(const QString& materialDir, const QString& tag) const;

    // The display-name key of a template key ("activityIndicatorName", ...).
    static QString displayNameKey(const QString& key);

private:
    QJsonObject m_config;
};
