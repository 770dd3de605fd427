#include "slidecast/slidecastthread.h"

#include "slidegrab/slidegrab.h"

#include <QDir>

QAtomicInt SlidecastThread::s_live;

SlidecastThread::SlidecastThread(QUrl pptUrl, QUrl picturesDirUrl)
    : m_pptUrl(std::move(pptUrl))
    , m_picturesDirUrl(std::move(picturesDirUrl))
{
    s_live.ref();
}

SlidecastThread::~SlidecastThread()
{
    // Only reached after finished (deleteLater); waiting keeps a misuse from tearing a running
    // conversion apart.
    wait();
    s_live.deref();
}

int SlidecastThread::liveCount()
{
    return s_live.loadRelaxed();
}

void SlidecastThread::run()
{
    // The export takes native UTF-8 paths; a URL that is no local file gives an empty path,
    // which the export refuses.
    const QByteArray pptPath = QDir::toNativeSeparators(m_pptUrl.toLocalFile()).toUtf8();
    const QByteArray picturesDir = QDir::toNativeSeparators(m_picturesDirUrl.toLocalFile()).toUtf8();
    const int result = SlideGrab(pptPath.constData(), picturesDir.constData());
    if (result == 0)
        emit done(m_picturesDirUrl);
    else if (result == SLIDEGRAB_E_NOSLIDE)
        emit noSlides(m_picturesDirUrl);
    else
        emit failed(result);
}
