#include "slidecast/slidecast.h"

#include "slidecast/processlist.h"
#include "slidecast/slidecastthread.h"

Slidecast::Slidecast(QQuickItem* parent)
    : QQuickItem(parent)
{
}

QString Slidecast::presentationProgramName()
{
    return QStringLiteral("POWERPNT.EXE");
}

void Slidecast::start(const QUrl& pptUrl, const QUrl& picturesDirUrl)
{
    if (ProcessList::isRunning(presentationProgramName())) {
        emit powerPointProgramRunning();
        return;
    }
    // Owns itself: deleted on the GUI thread once it has finished.
    auto* thread = new SlidecastThread(pptUrl, picturesDirUrl);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &SlidecastThread::failed, this, &Slidecast::failed);
    connect(thread, &SlidecastThread::done, this, &Slidecast::done);
    thread->start(QThread::InheritPriority);
}
