/*
 * Searches the account's synchronised lesson list for one lesson, handing the page walk a loader
 * that requests a single page of a time range.
 */
#include "lessons/kxlessoncloudprobe.h"

void KxLessonCloudProbe::find(int accountId, const QUuid& lessonId, const QDateTime& since, Handler done)
{
    using Result = velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncCourseInfo>;
    Walk::find<Result>(
        QStringLiteral("KxLessonCloudProbe::find"), lessonId, since,
        [accountId](int pageIndex, const QDateTime& begin, const QDateTime* end,
            std::function<void(const Result&)> answer) {
            // The request takes the size by pointer, so the constant is copied into a local.
            const int pageSize = Walk::kPageSize;
            velmora::syncdata::LoadCourseListByAccount(
                {}, &accountId, &begin, end, &pageIndex, &pageSize, std::move(answer));
        },
        std::move(done));
}
