#pragma once

#include <QString>
#include <QUuid>

// Where the clip lists of a lesson tell of the clips they keep and remove: the lesson's evaluation
// model while an evaluation of it runs. A kept clip is then written to the running record at once,
// whoever kept it, and a removed clip's file is left to the record writes, which remove it once no
// record on disk names it. Without a watcher a list removes the file itself. GUI thread only.
class KxClipWatch {
public:
    class Watcher {
    public:
        // A clip list of the lesson took a new clip.
        virtual void clipKept() = 0;
        // A clip list of the lesson let go of the clip at `clip` (relative to the record folder,
        // "video/a.mp4"); whether the watcher takes its file over.
        virtual bool clipReleased(const QString& clip) = 0;

    protected:
        ~Watcher() = default;
    };

    KxClipWatch() = delete;

    // `watcher` hears of the lesson's clips until it lets go (the last one to watch a lesson).
    static void watch(const QUuid& lesson, Watcher* watcher);
    // Nothing when another watcher took the lesson since.
    static void unwatch(const QUuid& lesson, Watcher* watcher);

    static void kept(const QUuid& lesson);
    // Whether a watcher took the file of the released clip over; if not, the caller removes it.
    static bool released(const QUuid& lesson, const QString& clip);
};
