#pragma once

#include <QAtomicInt>
#include <QThread>
#include <QUrl>

// One slide conversion on a thread of its own. It is made without a parent and deletes itself
// (through deleteLater, connected by the starter to finished) once the conversion has ended, so
// that an item destroyed meanwhile never takes a running thread with it.
class SlidecastThread : public QThread {
    Q_OBJECT

public:
    // pptUrl: the presentation; picturesDirUrl: the folder that receives the pictures. Both are
    // local-file URLs.
    SlidecastThread(QUrl pptUrl, QUrl picturesDirUrl);
    ~SlidecastThread() override;

    // How many conversion threads exist in this process (created and not yet destroyed).
    static int liveCount();

signals:
    // The conversion succeeded; carries the pictures folder URL given at construction.
    void done(QUrl picDirUrl);
    // The presentation has no slide; carries the pictures folder URL given at construction.
    void noSlides(QUrl picDirUrl);
    // The conversion failed; carries the non-zero result of SlideGrab other than its no-slide
    // result.
    void failed(int errNo);

protected:
    void run() override;

private:
    const QUrl m_pptUrl;
    const QUrl m_picturesDirUrl;
    static QAtomicInt s_live;
};
