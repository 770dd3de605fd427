/*
 * Pushes planar pictures, a luma plane followed by two chroma planes of half the width and height,
 * through a KxPreviewFrameFeeder and inspects what the registered surfaces receive. Presenting
 * happens within pushFrame(), so the tests read lastFrame() and framesPresented() straight after
 * the call, without waiting.
 */
#include "capture/kxpreviewframefeeder.h"
#include "platform/qmlvlc/qmlvlcvideosurface.h"

#include <QtTest>

class TestKxPreviewFrameFeeder : public QObject {
    Q_OBJECT
private slots:
    void noSurfaceDropsTheFrame();
    void bufferSizes_data();
    void bufferSizes();
    void everySurfaceGetsTheSameFrame();
};

void TestKxPreviewFrameFeeder::noSurfaceDropsTheFrame()
{
    KxPreviewFrameFeeder feeder;
    QByteArray picture(320 * 240 * 3 / 2, 'x');
    // The result is -1 when no surface is there to take the picture, and 0 once one is registered.
    QCOMPARE(feeder.pushFrame(reinterpret_cast<const uchar*>(picture.constData()), 320, 240), -1);
    QmlVlcVideoSurface surface;
    QVERIFY(!feeder.removeSurface(&surface));
}

void TestKxPreviewFrameFeeder::bufferSizes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<int>("chromaSize");
    QTest::newRow("640x480") << 640 << 480 << 640 * 480 * 3 / 2 << 640 * 480 / 4;
    // The buffer counts rows of 152 and 76 bytes: 15200 + 7600 = 22800, against 22500 bytes of
    // picture.
    QTest::newRow("150x100 padded rows") << 150 << 100 << 152 * 100 + 2 * 76 * 50 << 75 * 50;
    // Odd sides round up when halved: a chroma plane is 76 * 51 = 3876 bytes, and the buffer 15504
    // + 7752 = 23256.
    QTest::newRow("odd 151x101") << 151 << 101 << 152 * 102 + 2 * 76 * 51 << 76 * 51;
}

void TestKxPreviewFrameFeeder::bufferSizes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bufferSize);
    QFETCH(int, chromaSize);
    const int pictureSize = width * height + 2 * chromaSize;
    QByteArray picture(pictureSize, '\0');
    // 7 shares no factor with 256, so any 256 neighbouring bytes differ and a plane shifted by a
    // few bytes fails the comparison.
    for (int i = 0; i < pictureSize; ++i)
        picture[i] = char(i * 7);
    KxPreviewFrameFeeder feeder;
    QmlVlcVideoSurface surface;
    feeder.addSurface(&surface);
    QCOMPARE(feeder.pushFrame(
                 reinterpret_cast<const uchar*>(picture.constData()), quint16(width), quint16(height)),
        0);
    const auto frame = surface.lastFrame();
    QVERIFY(frame);
    QCOMPARE(frame->frameBuf.size(), bufferSize);
    QCOMPARE(int(frame->width), width);
    QCOMPARE(int(frame->yPlaneSize), width * height);
    QCOMPARE(int(frame->uPlaneSize), chromaSize);
    QCOMPARE(int(frame->vPlaneSize), chromaSize);
    QCOMPARE(frame->uPlane, frame->yPlane + width * height);
    QCOMPARE(frame->vPlane, frame->uPlane + chromaSize);
    QVERIFY(frame->vPlane + chromaSize <= frame->frameBuf.constData() + frame->frameBuf.size());
    // The planes stay tightly packed at the front; the spare bytes, 300 for 150x100, lie behind
    // them and are not compared.
    QCOMPARE(frame->frameBuf.left(pictureSize), picture);
}

void TestKxPreviewFrameFeeder::everySurfaceGetsTheSameFrame()
{
    KxPreviewFrameFeeder feeder;
    QmlVlcVideoSurface first;
    QmlVlcVideoSurface second;
    feeder.addSurface(&first);
    feeder.addSurface(&first);
    feeder.addSurface(&second);
    QCOMPARE(feeder.surfaceCount(), 2);
    QByteArray picture(64 * 48 * 3 / 2, 'y');
    feeder.pushFrame(reinterpret_cast<const uchar*>(picture.constData()), 64, 48);
    QCOMPARE(first.framesPresented(), 1); // registered twice, presented once
    QCOMPARE(second.framesPresented(), 1);
    // Equal addresses mean that both surfaces hold one shared frame, not a copy each.
    QCOMPARE(first.lastFrame().data(), second.lastFrame().data());
    QVERIFY(feeder.removeSurface(&first));
    // Adding the surface twice left a single entry, so the first removal already took it out.
    QVERIFY(!feeder.removeSurface(&first));
    feeder.pushFrame(reinterpret_cast<const uchar*>(picture.constData()), 64, 48);
    QCOMPARE(first.framesPresented(), 1);
    QCOMPARE(second.framesPresented(), 2);
}

QTEST_MAIN(TestKxPreviewFrameFeeder)
#include "tst_kxpreviewframefeeder.moc"
