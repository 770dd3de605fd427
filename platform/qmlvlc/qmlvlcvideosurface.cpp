/*
 * Turns the latest presented YUV frame into an RGB image and draws it centred in the item.
 * presentFrame() swaps the frame in under the mutex, counts it and asks for a repaint; paint()
 * later takes whatever frame is newest, so a frame replaced before the next repaint is counted but
 * not drawn. The conversion is done anew at every paint, and toImage() reads no plane before
 * checking that it lies in the buffer.
 */
#include "platform/qmlvlc/qmlvlcvideosurface.h"

#include <QImage>
#include <QPainter>
#include <QtQml>

#include <algorithm>

namespace {

uchar clampByte(int value)
{
    return uchar(std::min(255, std::max(0, value)));
}

bool planeInside(const QmlVlcI420Frame& frame, const char* plane, quint32 size)
{
    const char* begin = frame.frameBuf.constData();
    return plane && plane >= begin && plane + size <= begin + frame.frameBuf.size();
}

QImage toImage(const QmlVlcI420Frame& frame)
{
    const int w = frame.width;
    const int h = frame.height;
    // Chroma has half the resolution, rounded up so that an odd last column or row keeps a sample:
    // width 5 needs 3.
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    if (w <= 0 || h <= 0 || !planeInside(frame, frame.yPlane, quint32(w * h))
        || !planeInside(frame, frame.uPlane, quint32(cw * ch))
        || !planeInside(frame, frame.vPlane, quint32(cw * ch)))
        return QImage();
    QImage image(w, h, QImage::Format_RGB32);
    const auto* y = reinterpret_cast<const uchar*>(frame.yPlane);
    const auto* u = reinterpret_cast<const uchar*>(frame.uPlane);
    const auto* v = reinterpret_cast<const uchar*>(frame.vPlane);
    for (int row = 0; row < h; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int col = 0; col < w; ++col) {
            // Integer video-range conversion, scaled by 256 with 128 added to round. Luma 16 with
            // neutral chroma 128 gives black; luma 255 gives (298 * 239 + 128) >> 8 = 278, which
            // clampByte() cuts to 255.
            const int c = y[row * w + col] - 16;
            const int d = u[(row / 2) * cw + col / 2] - 128;
            const int e = v[(row / 2) * cw + col / 2] - 128;
            line[col] = qRgb(clampByte((298 * c + 409 * e + 128) >> 8),
                clampByte((298 * c - 100 * d - 208 * e + 128) >> 8),
                clampByte((298 * c + 516 * d + 128) >> 8));
        }
    }
    return image;
}

} // namespace

QmlVlcVideoSurface::QmlVlcVideoSurface(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    qRegisterMetaType<QSharedPointer<const QmlVlcI420Frame>>();
    setFillColor(Qt::black);
}

void QmlVlcVideoSurface::registerTypes()
{
    qmlRegisterType<QmlVlcVideoSurface>("QmlVlc", 1, 0, "VlcVideoSurface");
}

int QmlVlcVideoSurface::framesPresented() const
{
    QMutexLocker lock(&m_mutex);
    return m_presented;
}

QSharedPointer<const QmlVlcI420Frame> QmlVlcVideoSurface::lastFrame() const
{
    QMutexLocker lock(&m_mutex);
    return m_frame;
}

void QmlVlcVideoSurface::presentFrame(const QSharedPointer<const QmlVlcI420Frame>& frame)
{
    {
        QMutexLocker lock(&m_mutex);
        m_frame = frame;
        ++m_presented;
    }
    // Done outside the lock: the mutex is not recursive, and a slot that reads framesPresented()
    // would deadlock if it ran under it.
    update();
    emit framePresented();
}

void QmlVlcVideoSurface::paint(QPainter* painter)
{
    const QSharedPointer<const QmlVlcI420Frame> frame = lastFrame();
    if (!frame)
        return;
    const QImage image = toImage(*frame);
    if (image.isNull())
        return;
    // A 640x480 picture in a 1280x720 item becomes 960x720 and starts at x = 160.
    const QSize fitted = image.size().scaled(size().toSize(), Qt::KeepAspectRatio);
    const QRect target(
        QPoint((int(width()) - fitted.width()) / 2, (int(height()) - fitted.height()) / 2), fitted);
    painter->drawImage(target, image);
}
