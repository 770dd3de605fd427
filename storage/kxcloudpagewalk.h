#pragma once

#include "core/kxlogwriter.h"

#include <QDateTime>
#include <QSharedPointer>
#include <QUuid>

#include <functional>

// Asks the cloud what became of one item (a lesson, a template) since a version of it, through the
// account's synchronisation pages of its kind (the items changed in the window after `since`,
// ordered by update time): the item's last row in that window, or none when the cloud did not
// write it since. The window is read to its end, however many items changed in it, with the end
// the first page named, so that pages do not shift while they are read, and as many pages as the
// first one counted, so that a cloud whose count keeps growing is not read for ever.
//
// ItemPtr: the pointer to a page's row (with getGuid()). A page's result has getSuccess() and
// getData(), a page with getItems(), getEndTime() and getCount(). GUI thread.
template <class ItemPtr> class KxCloudPageWalk {
public:
    static constexpr int kPageSize = 1000;

    struct Outcome {
        bool answered = false; // false: the cloud did not answer every page (nothing is known)
        ItemPtr item; // null: unchanged since
    };
    using Handler = std::function<void(const Outcome&)>;

    // Asks for page `pageIndex` (from 1, kPageSize rows) of the window from `begin` to `end` (null:
    // up to the cloud's now) and hands the cloud's answer to `answer`.
    template <class Result>
    using Ask = std::function<void(int pageIndex, const QDateTime& begin, const QDateTime* end,
        std::function<void(const Result&)> answer)>;

    // since: invalid reads the whole history of the account's items of the kind. `who` names the
    // caller in the log.
    template <class Result>
    static void find(
        const QString& who, const QUuid& itemId, const QDateTime& since, Ask<Result> ask, Handler done)
    {
        auto walk = QSharedPointer<Walk<Result>>::create();
        walk->who = who;
        walk->itemId = itemId;
        walk->begin = since.isValid() ? since : QDateTime::fromMSecsSinceEpoch(0);
        walk->ask = std::move(ask);
        walk->done = std::move(done);
        askPage(walk);
    }

private:
    template <class Result> struct Walk {
        QString who;
        QUuid itemId;
        QDateTime begin;
        QDateTime end; // null until the first page named it
        int pages = 0; // the window's pages, as the first page counted it
        int pageIndex = 1;
        Ask<Result> ask;
        Outcome outcome;
        Handler done;
    };

    template <class Result> static void askPage(const QSharedPointer<Walk<Result>>& walk)
    {
        const QDateTime end = walk->end;
        walk->ask(walk->pageIndex, walk->begin, end.isValid() ? &end : nullptr,
            [walk](const Result& result) { onPage(walk, result); });
    }

    template <class Result> static void onPage(const QSharedPointer<Walk<Result>>& walk, const Result& result)
    {
        if (!result || !result->getSuccess() || !result->getData()) {
            logLine(walk->who,
                QStringLiteral("the cloud did not answer a page about %1").arg(walk->itemId.toString()));
            walk->done(Outcome());
            return;
        }
        const auto page = result->getData();
        const auto items = page->getItems();
        for (const auto& item : items) {
            if (item && item->getGuid() == walk->itemId)
                walk->outcome.item = item;
        }
        if (walk->pageIndex == 1) {
            // The window's end is fixed from here on, and so is what it holds.
            walk->end = page->getEndTime();
            const qint64 count = qMax<qint64>(page->getCount(), items.size());
            walk->pages = int((count + kPageSize - 1) / kPageSize);
        }
        if (items.size() < kPageSize || walk->pageIndex >= walk->pages || !walk->end.isValid()) {
            walk->outcome.answered = true;
            walk->done(walk->outcome);
            return;
        }
        ++walk->pageIndex;
        askPage(walk);
    }
};
