#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One row of the lesson-record table KxCourseRecord in memory: one evaluation record of a lesson
// by one creator, with the cloud file ids of its uploaded material and record archives.
struct KxCourseRecordInfo {
    QString recordName;
    QDateTime recordUpdateDateTime;
    QUuid courseGuid;
    QUuid recordId;
    int creatorId = -1;
    QUuid materialFileGuid;
    QUuid recordFileGuid;
    bool isFinish = false;
    bool isPrivate = true;
};
