#pragma once

#include "platform/cirrolink/course.h"
#include "storage/kxcloudpagewalk.h"

#include <QDateTime>
#include <QUuid>

// Asks the cloud what became of one lesson since a version of it, through the synchronisation
// pages of the account's lessons (KxCloudPageWalk). Used before an upload replaces the cloud's
// lesson, and after it, to learn the version it sent. GUI thread.
class KxLessonCloudProbe {
public:
    using Walk = KxCloudPageWalk<velmora::SharedPointer<velmora::SyncCourseInfo>>;
    using Outcome = Walk::Outcome;
    using Handler = Walk::Handler;

    // since: invalid asks for the whole history of the account's lessons.
    static void find(int accountId, const QUuid& lessonId, const QDateTime& since, Handler done);
};
