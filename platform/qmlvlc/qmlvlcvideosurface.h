#pragma once

#include "platform/qmlvlc/qmlvlci420frame.h"

#include <QMutex>
#include <QQuickPaintedItem>
#include <QSharedPointer>

// A QML item that draws the latest frame presented to it, scaled into the item keeping its
// aspect ratio on black. Registered to QML as QmlVlc 1.0 VlcVideoSurface by registerTypes().
// GUI thread only, except the counters, which any thread may read.
class QmlVlcVideoSurface : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(int framesPresented READ framesPresented NOTIFY framePresented)
public:
    explicit QmlVlcVideoSurface(QQuickItem* parent = nullptr);

    static void registerTypes();

    // Frames presented so far and the latest one (null before the first).
    int framesPresented() const;
    QSharedPointer<const QmlVlcI420Frame> lastFrame() const;

    void paint(QPainter* painter) override;

public slots:
    // Shows frame from the next repaint on; a frame whose planes do not lie in its buffer is
    // counted but not drawn.
    void presentFrame(const QSharedPointer<const QmlVlcI420Frame>& frame);

signals:
    void framePresented();

private:
    mutable QMutex m_mutex;
    QSharedPointer<const QmlVlcI420Frame> m_frame;
    int m_presented = 0;
};
