#pragma once

#include "evaluation/kxboardvalues.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QUuid>

class KXCourseware;

// The coursewares of one evaluation. Filled from the lesson's material configuration, each
// courseware is replaced by one with pages once QML has converted its slides into a picture
// folder; the list with the pages' board data goes into the record file and back.
//
// Every courseware takes its number from one counter shared by all models of the process;
// Clear sets it back to 0. Coursewares and pages that leave the list are deleted later.
class KXCoursewareModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> coursewares READ coursewares NOTIFY coursewaresChanged)
public:
    KXCoursewareModel(const QUuid& courseId, QObject* parent);

    // The metatype "KXCoursewareModel*".
    static void registerTypes();

    QList<QObject*> coursewares() const;
    QList<KXCourseware*> coursewareList() const { return m_coursewares; }

    // A new, empty picture folder coursewares/{new id}/ of that lesson, as a local-file URL; an
    // empty URL when a folder on its way is a symbolic link (no picture is written through it).
    Q_INVOKABLE QUrl createCoursewareDirectoryUrl(QUuid courseId);
    // True when a listed courseware has that URL or that file name.
    Q_INVOKABLE bool existsCourseware(QUrl path);
    // Takes up the converted pictures ("*.JPG", any case; files only) in slide order as a new
    // courseware at the end; one with the same URL is replaced.
    Q_INVOKABLE void addCourseware(QUrl coursewareUrl, QUrl picDirUrl);
    Q_INVOKABLE void setBoardData(int coursewareNumber, int pageIndex, QString boardData);
    // Takes the first courseware out of the list, announced, and deletes it later.
    Q_INVOKABLE void deleteCourse();

    // From the "originalCoursewares" entries of the material configuration.
    void load(const QString& materialDir, const QJsonArray& coursewares);
    // Every call writes each page's board data file anew, under a new id; with `boards` the
    // files are not written but listed there, for the caller to write.
    QJsonArray ToJson(QVector<KxBoardFile>* boards = nullptr) const;
    void FromJson(const QJsonArray& coursewares);
    void Clear();

    // The process-wide courseware counter (for tests and the record file).
    static int counter();

signals:
    void coursewaresChanged();

private:
    KXCourseware* makeCourseware();

    QUuid m_courseId;
    QList<KXCourseware*> m_coursewares;
};
