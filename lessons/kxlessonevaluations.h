#pragma once

#include "lessons/kxlessonarchives.h"

#include <QJsonDocument>
#include <QString>
#include <QUuid>

#include <functional>

class QObject;

// What a lesson needs of its evaluations, which the evaluation library makes: the model of a new
// evaluation or of a finished record, whether an evaluation was left unfinished, and the archive
// of the finished record. The lessons library knows no evaluation model; the program installs the
// evaluation library's implementation (KxLessonEvaluationsProvider) once at start, before any
// lesson is opened, and so does every test that opens an evaluation or uploads a record.
class KxLessonEvaluations {
public:
    virtual ~KxLessonEvaluations() = default;

    // A new evaluation model of the lesson, owned by the caller, its coursewares listed so that
    // its decks can turn into pictures before the clock starts. `onRecordChanged` runs at every
    // change of its record while `context` lives. GUI thread.
    virtual QObject* evaluate(
        const QUuid& lessonId, int creatorId, QObject* context, std::function<void()> onRecordChanged)
        = 0;
    // A model of the finished record `record` (a null document reads as an empty record), owned
    // by the caller; `onRecordChanged` as for evaluate(). GUI thread.
    virtual QObject* preview(const QUuid& lessonId, int creatorId, const QJsonDocument& record,
        QObject* context, std::function<void()> onRecordChanged)
        = 0;
    // A preview model (of preview()) whose record was just downloaded: it checks the board data
    // files the record names. GUI thread.
    virtual void recordDownloaded(QObject* preview) = 0;
    // Whether the signed-in account's evaluation of the lesson was left unfinished and its next
    // evaluation goes on with it. GUI thread.
    virtual bool interrupted(const QUuid& lessonId) = 0;
    // Zips the finished record that `recordDir` holds into `archive`: the record file and what
    // it names, never what an evaluation that has not ended keeps. Any thread; `tag` names the
    // caller in the log.
    virtual KxLessonArchives::ZipResult zipFinishedRecord(
        const QString& recordDir, const QString& archive, const char* tag) const = 0;

    // The installed implementation, or null. Borrowed: the installer keeps it alive while
    // installed and installs null before it goes.
    static KxLessonEvaluations* installed();
    static void install(KxLessonEvaluations* evaluations);
};
