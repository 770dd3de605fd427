#pragma once

#include "platform/cirrolink/course.h"

#include <QDateTime>
#include <QUuid>

namespace cloudsim {
class CloudSim;

// The lessons the emulator keeps per account (family "course") and their evaluation records
// (family "evaluationinfo"): one record per lesson and account, holding the registered material
// archive with its material configuration and the registered record archive with its name. The
// lessons an account created come back, with their records, in its lesson synchronisation pages
// ("syncdata/LoadCourseListByAccount"). Only a lesson's creator may update it or register its
// archives; a second lesson of one name for one account is refused with code 304. A creator shares
// a record with colleagues ("evaluationinfo/Share"): the lesson and that record then come into their
// pages too, with the creator as the lesson's creator. Update times are
// milliseconds since the epoch and strictly increase.

// Whether the file (its id as the file store writes it) is the material or record archive of a
// record that was shared with the account, which may then download it.
bool fileSharedWith(CloudSim& sim, const QString& fileId, int accountId);

// For tests: the registered file ids of the account's record of the lesson (null when none).
struct CourseRecordFiles {
    QUuid recordGuid;
    QUuid resourceFileGuid;
    QUuid recordFileGuid;
};
CourseRecordFiles courseRecordFiles(CloudSim& sim, const QUuid& courseGuid, int accountId);

// For tests and benchmarks: registers (or replaces) the item's lesson for its account as course/Add
// would, at the given update time (the next one when null). Whether the row was stored.
bool putCourse(CloudSim& sim, const velmora::SharedPointer<velmora::CourseItem>& item,
    const QDateTime& updateTime = QDateTime());

} // namespace cloudsim
