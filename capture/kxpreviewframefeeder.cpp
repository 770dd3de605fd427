/*
 * Copies each captured picture once into a shared frame and hands that same frame to the
 * registered preview surfaces. Registering, removing and counting surfaces take the same mutex as
 * the presenting loop, so the set cannot change halfway through a picture. With no surface
 * registered a picture is dropped before the copy.
 */
#include "capture/kxpreviewframefeeder.h"

#include "platform/qmlvlc/qmlvlcvideosurface.h"

#include <QSharedPointer>

#include <algorithm>
#include <cstring>

namespace {

int roundUp(int value, int multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

} // namespace

int KxPreviewFrameFeeder::pushFrame(const unsigned char* data, quint16 width, quint16 height)
{
    if (surfaceCount() == 0)
        return -1;
    const int evenWidth = roundUp(width, 2);
    const int evenHeight = roundUp(height, 2);
    const int yRow = roundUp(evenWidth, 4);
    const int uvRow = roundUp(evenWidth / 2, 4);
    // Room for rows padded to 4 bytes: a 5 x 3 picture gives 8 * 4 + 2 * 4 * 2 = 48 bytes, while
    // its packed planes need 15 + 2 * 6 = 27.
    const int bufferSize = yRow * evenHeight + 2 * uvRow * (evenHeight / 2);
    // The picture's own layout: chroma planes of the rounded-up half size.
    const int ySize = width * height;
    const int uvSize = ((width + 1) / 2) * ((height + 1) / 2);
    const int pictureSize = ySize + 2 * uvSize;

    QSharedPointer<QmlVlcI420Frame> frame(new QmlVlcI420Frame);
    frame->frameBuf.resize(bufferSize);
    frame->width = width;
    frame->height = height;
    if (data)
        std::memcpy(frame->frameBuf.data(), data, size_t(std::min(bufferSize, pictureSize)));
    const char* base = frame->frameBuf.constData();
    // The planes point into frameBuf, so it must not be resized from here on.
    frame->yPlane = base;
    frame->yPlaneSize = quint32(ySize);
    frame->uPlane = base + ySize;
    frame->uPlaneSize = quint32(uvSize);
    frame->vPlane = base + ySize + uvSize;
    frame->vPlaneSize = quint32(uvSize);

    const QSharedPointer<const QmlVlcI420Frame> shared = frame;
    // The mutex is not recursive: presentFrame must not call back into this feeder.
    QMutexLocker lock(&m_mutex);
    for (QmlVlcVideoSurface* surface : qAsConst(m_surfaces))
        surface->presentFrame(shared);
    return 0;
}

void KxPreviewFrameFeeder::addSurface(QmlVlcVideoSurface* surface)
{
    QMutexLocker lock(&m_mutex);
    m_surfaces.insert(surface);
}

bool KxPreviewFrameFeeder::removeSurface(QmlVlcVideoSurface* surface)
{
    QMutexLocker lock(&m_mutex);
    return m_surfaces.remove(surface);
}

int KxPreviewFrameFeeder::surfaceCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_surfaces.size();
}
