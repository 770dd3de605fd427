#pragma once

#include <QString>

// The one-off step over the lessons an earlier version left in an account's database. That
// version never cleared NeedUpload after an upload and kept no cloud base, so its uploaded lessons
// would read 未上传 and invite a re-upload that puts their old fields back into the cloud over a
// second device's edits. The step asks for the whole lesson list again (it forgets the lesson
// loader's synchronisation windows) when the database holds such rows (NeedUpload, in the cloud,
// no base); the next round's merge then compares each with the cloud's copy (its fields and its
// record): one that holds what the cloud holds reads 已上传 and takes the cloud's newer version,
// one that differs is kept under the rule of two places (KxCloudBase).
//
// It runs once per database: the windows and the row that records the step go in one
// transaction, so a kill leaves it either undone (it runs again) or done. GUI thread.
class KxLessonUpgrade {
public:
    static const QString kStepName;

    // Before the lesson loader reads its windows. 1 ran now, 0 had run (or nothing to do and now
    // recorded), -1 failed (it runs again next time).
    static int run(int accountId, const QString& loaderKey);
};
