#pragma once

#include <QQuickItem>
#include <QUrl>

// The QML item "Slidecast": converts a presentation into one picture per slide on a worker
// thread and reports the outcome by signals, on the GUI thread.
//
//     Slidecast {
//         onDone: coursewareModel.addCourseware(pptUrl, picDirUrl)
//         onFailed: console.log("conversion failed", errNo)
//         onNoSlides: tellTheDeckIsEmpty()
//         onPowerPointProgramRunning: askToClosePowerPoint()
//     }
//     ... slidecast.start(pptUrl, coursewareModel.createCoursewareDirectoryUrl(courseId))
//
// The item has no state: every start begins an independent conversion; several may run at once
// and each ends in exactly one done, noSlides or failed, also when the item is gone by then (the
// signals then reach nobody).
class Slidecast : public QQuickItem {
    Q_OBJECT

public:
    explicit Slidecast(QQuickItem* parent = nullptr);

    // The process name that blocks a conversion while it runs, compared ignoring case:
    // "POWERPNT.EXE", or the application's QSettings value "slidecast/presentationProgram".
    static QString presentationProgramName();

    // Converts the presentation at pptUrl into pictures in picturesDirUrl (local-file URLs).
    // When the presentation program runs, only powerPointProgramRunning is emitted.
    Q_INVOKABLE void start(const QUrl& pptUrl, const QUrl& picturesDirUrl);

    // What went wrong, in the teacher's words, for the errNo of a failed signal (a SlideGrab
    // result); a value the export does not give reads as an unknown failure.
    Q_INVOKABLE QString failureReason(int errNo) const;

signals:
    // The conversion succeeded; carries picturesDirUrl as passed to start.
    void done(QUrl picDirUrl);
    // The presentation has no slide, so there is no picture to show; carries picturesDirUrl as
    // passed to start, which holds no picture of this deck.
    void noSlides(QUrl picDirUrl);
    // The conversion failed; carries the non-zero result of SlideGrab (-1: the converter cannot be
    // started; other negative values: an empty file, copy, conversion, time-out or rendering
    // failed).
    void failed(int errNo);
    // start found the presentation program running and did nothing.
    void powerPointProgramRunning();
};
