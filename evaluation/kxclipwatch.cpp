/*
 * Keeps one process-wide table from lesson id to watcher and passes a clip list's reports on to
 * whichever watcher is entered at that moment.
 */
#include "evaluation/kxclipwatch.h"

#include <QHash>

namespace {
QHash<QUuid, KxClipWatch::Watcher*>& watchers()
{
    static QHash<QUuid, KxClipWatch::Watcher*> registered;
    return registered;
}
} // namespace

void KxClipWatch::watch(const QUuid& lesson, Watcher* watcher)
{
    // insert() overwrites an earlier entry for the lesson; the displaced watcher is not told.
    watchers().insert(lesson, watcher);
}

void KxClipWatch::unwatch(const QUuid& lesson, Watcher* watcher)
{
    const auto it = watchers().find(lesson);
    if (it != watchers().end() && it.value() == watcher)
        watchers().erase(it);
}

void KxClipWatch::kept(const QUuid& lesson)
{
    if (Watcher* watcher = watchers().value(lesson))
        watcher->clipKept();
}

bool KxClipWatch::released(const QUuid& lesson, const QString& clip)
{
    // Without an entry value() gives null, so the result is false and the file stays with the
    // caller.
    Watcher* watcher = watchers().value(lesson);
    return watcher && watcher->clipReleased(clip);
}
