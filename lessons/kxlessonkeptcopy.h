#pragma once

#include <QSet>
#include <QString>
#include <QUuid>

class QSqlQuery;

// Moves a lesson's work here (its folder, its KxCourse row and the record rows of the given
// creators) to a new lesson id, as a lesson that exists only here and waits for its upload. The
// old id is then free for the cloud's version of the lesson (a kept copy beside it), or the work
// can be added to the cloud anew after the cloud withdrew the old id.
//
// The rows move in one transaction, which also notes the folder's move; the folder follows (one
// rename, on one file system) and the note goes. A move the process did not live to make is made
// by finishPending. The record rows lose their cloud ids: the new lesson has no record in the
// cloud yet. The caller holds the connection's mutex and no transaction is open on it. GUI
// thread (the account's connection).
class KxLessonKeptCopy {
public:
    // The new id, or a null id when nothing was moved (the lesson stays as it was).
    static QUuid move(
        QSqlQuery& query, const QUuid& lessonId, const QString& newName, const QSet<int>& creators);
    // Makes the folder moves that were noted and not made (a kill between the rows and the
    // folder, a rename refused). Before the lessons are read or merged.
    static void finishPending(QSqlQuery& query);
};
