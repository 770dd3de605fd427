#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QSharedPointer>

// One picture for a video surface: planar YUV 4:2:0 in one buffer, described plane by plane.
// Filled by whoever presents it; a surface reads it only through these fields.
struct QmlVlcI420Frame {
    QByteArray frameBuf;
    quint16 width = 0;
    quint16 height = 0;
    const char* yPlane = nullptr;
    quint32 yPlaneSize = 0;
    const char* uPlane = nullptr;
    quint32 uPlaneSize = 0;
    const char* vPlane = nullptr;
    quint32 vPlaneSize = 0;
};

Q_DECLARE_METATYPE(QSharedPointer<const QmlVlcI420Frame>)
