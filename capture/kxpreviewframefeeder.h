#pragma once

#include <QMutex>
#include <QSet>

class QmlVlcVideoSurface;

// Shows one capture source's pictures on its preview surfaces: each picture becomes one shared
// frame object that every surface gets. GUI thread; the mutex makes the set operations and the
// presenting loop atomic against each other.
class KxPreviewFrameFeeder {
public:
    // data is one I420 picture of width x height (planes of ((width + 1) / 2) x ((height + 1) / 2)
    // for U and V). -1 when no surface is registered (nothing is allocated), else 0.
    int pushFrame(const unsigned char* data, quint16 width, quint16 height);
    // Registers surface (not owned); a second registration changes nothing.
    void addSurface(QmlVlcVideoSurface* surface);
    // True when surface was registered.
    bool removeSurface(QmlVlcVideoSurface* surface);
    int surfaceCount() const;

private:
    mutable QMutex m_mutex;
    QSet<QmlVlcVideoSurface*> m_surfaces; // borrowed: the QML engine owns the items
};
