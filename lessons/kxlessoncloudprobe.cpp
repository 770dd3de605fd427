#include "lessons/kxlessoncloudprobe.h"

#include "core/kxlogwriter.h"

#include <QSharedPointer>

namespace {
struct Walk {
    int accountId = -1;
    QUuid lessonId;
    QDateTime begin;
    QDateTime end; // null until the first page named it
    int pages = 0; // the window's pages, as the first page counted it
    int pageIndex = 1;
    KxLessonCloudProbe::Outcome outcome;
    KxLessonCloudProbe::Handler done;
};

void askPage(const QSharedPointer<Walk>& walk)
{
    const int pageSize = KxLessonCloudProbe::kPageSize;
    const int pageIndex = walk->pageIndex;
    const QDateTime begin = walk->begin;
    const QDateTime end = walk->end;
    velmora::syncdata::LoadCourseListByAccount({}, &walk->accountId, &begin, end.isValid() ? &end : nullptr,
        &pageIndex, &pageSize,
        [walk](velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncCourseInfo> result) {
            if (!result || !result->getSuccess() || !result->getData()) {
                logLine("KxLessonCloudProbe::find", QStringLiteral("the cloud did not answer a page"));
                walk->done(KxLessonCloudProbe::Outcome());
                return;
            }
            const auto page = result->getData();
            const auto items = page->getItems();
            for (const auto& item : items) {
                if (item && item->getGuid() == walk->lessonId)
                    walk->outcome.item = item;
            }
            if (walk->pageIndex == 1) {
                // The window's end is fixed from here on, and so is what it holds: the pages are
                // counted once, so that a cloud whose count keeps growing is not read for ever.
                walk->end = page->getEndTime();
                const qint64 count = qMax<qint64>(page->getCount(), items.size());
                walk->pages
                    = int((count + KxLessonCloudProbe::kPageSize - 1) / KxLessonCloudProbe::kPageSize);
            }
            const bool last = items.size() < KxLessonCloudProbe::kPageSize || walk->pageIndex >= walk->pages
                || !walk->end.isValid();
            if (last) {
                walk->outcome.answered = true;
                walk->done(walk->outcome);
                return;
            }
            ++walk->pageIndex;
            askPage(walk);
        });
}
} // namespace

void KxLessonCloudProbe::find(int accountId, const QUuid& lessonId, const QDateTime& since, Handler done)
{
    auto walk = QSharedPointer<Walk>::create();
    walk->accountId = accountId;
    walk->lessonId = lessonId;
    walk->begin = since.isValid() ? since : QDateTime::fromMSecsSinceEpoch(0);
    walk->done = std::move(done);
    askPage(walk);
}
