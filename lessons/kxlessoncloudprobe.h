#pragma once

#include "platform/cirrolink/course.h"

#include <QDateTime>
#include <QUuid>

#include <functional>

// Asks the cloud what became of one lesson since a version of it, through the synchronisation
// pages of the account (the lessons changed in the window after `since`, ordered by update time):
// the lesson's last row in that window, or none when the cloud did not write it since. The window
// is read to its end, however many lessons changed in it, with the end the first page named, so
// that pages do not shift while they are read (and as many pages as the first one counted). Used
// before an upload replaces the cloud's lesson, and after it, to learn the version it sent. GUI
// thread.
class KxLessonCloudProbe {
public:
    static constexpr int kPageSize = 1000;

    struct Outcome {
        bool answered = false; // false: the cloud did not answer every page (nothing is known)
        velmora::SharedPointer<velmora::SyncCourseInfo> item; // null: unchanged since
    };
    using Handler = std::function<void(const Outcome&)>;

    // since: invalid asks for the whole history of the account's lessons.
    static void find(int accountId, const QUuid& lessonId, const QDateTime& since, Handler done);
};
