#include "slidecast/slidecast.h"

#include "slidecast/processlist.h"
#include "slidecast/slidecastthread.h"

#include <QSettings>

Slidecast::Slidecast(QQuickItem* parent)
    : QQuickItem(parent)
{
}

QString Slidecast::presentationProgramName()
{
    QSettings settings;
    return settings.value(QStringLiteral("slidecast/presentationProgram"), QStringLiteral("POWERPNT.EXE"))
        .toString();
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
    connect(thread, &SlidecastThread::noSlides, this, &Slidecast::noSlides);
    thread->start(QThread::InheritPriority);
}
