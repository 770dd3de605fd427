#include "capstan/capstanresult.h"
#include "capstan/videoframestore.h"
#include "capstan/yuv420frame.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using Windlass::VideoFrameStore;
using Windlass::Yuv420Frame;

namespace {

// A YUV 4:2:0 picture with every luma byte y and every chroma byte c.
std::vector<uint8_t> flatPicture(int width, int height, uint8_t y, uint8_t c)
{
    const size_t luma = static_cast<size_t>(width) * height;
    const size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
    std::vector<uint8_t> picture(luma + 2 * chroma, c);
    std::fill(picture.begin(), picture.begin() + luma, y);
    return picture;
}

} // namespace

class TestVideoFrameStore : public QObject {
    Q_OBJECT
private slots:
    void newFrameIsBlack_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("even") << 640 << 480;
        QTest::newRow("odd") << 641 << 361;
    }
    void newFrameIsBlack()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        int result = -1;
        const auto frame = Yuv420Frame::create(width, height, &result);
        QVERIFY(frame);
        QCOMPARE(result, 0);
        QCOMPARE(frame->lineSize(1), (width + 1) / 2);
        const uint8_t* y = frame->plane(0);
        QVERIFY(std::all_of(y, y + width * height, [](uint8_t v) { return v == 0; }));
        for (int p = 1; p < 3; ++p) {
            const uint8_t* c = frame->plane(p);
            const int bytes = frame->lineSize(p) * frame->planeRows(p);
            QVERIFY(std::all_of(c, c + bytes, [](uint8_t v) { return v == 128; }));
        }
    }

    void frameWithoutSize()
    {
        int result = 0;
        QVERIFY(!Yuv420Frame::create(0, 480, &result));
        QCOMPARE(result, Windlass::kCapstanBadArgument);
        QVERIFY(!Yuv420Frame::create(640, -2, &result));
    }

    // Pictures are fitted into the 640 x 480 box keeping their aspect ratio; the encoder's picture
    // is letterboxed (see the recording tests).
    void scaling_data()
    {
        QTest::addColumn<int>("boxWidth");
        QTest::addColumn<int>("boxHeight");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("outWidth");
        QTest::addColumn<int>("outHeight");
        QTest::newRow("1280x720 shrinks to the box's width") << 640 << 480 << 1280 << 720 << 640 << 360;
        QTest::newRow("320x240 is enlarged to fill the box") << 640 << 480 << 320 << 240 << 640 << 480;
        QTest::newRow("1920x1080") << 640 << 480 << 1920 << 1080 << 640 << 360;
        QTest::newRow("portrait 480x640 takes the box's height") << 640 << 480 << 480 << 640 << 360 << 480;
        QTest::newRow("odd source 641x361") << 640 << 480 << 641 << 361 << 640 << 360;
        QTest::newRow("narrow 16x640") << 640 << 480 << 16 << 640 << 12 << 480;
        QTest::newRow("box 642x362, 1280x720") << 642 << 362 << 1280 << 720 << 642 << 362;
    }
    void scaling()
    {
        QFETCH(int, boxWidth);
        QFETCH(int, boxHeight);
        QFETCH(int, width);
        QFETCH(int, height);
        VideoFrameStore store;
        store.setTargetSize(boxWidth, boxHeight);
        QVERIFY(!store.current()); // before the first picture
        const std::vector<uint8_t> picture = flatPicture(width, height, 200, 90);
        store.input(width, height, picture.data());
        const Yuv420Frame* scaled = store.current();
        QVERIFY(scaled);
        QTEST(scaled->width(), "outWidth");
        QTEST(scaled->height(), "outHeight");
        // A flat picture stays flat, however it is scaled.
        const int centre = scaled->height() / 2 * scaled->lineSize(0) + scaled->width() / 2;
        QVERIFY(std::abs(scaled->plane(0)[centre] - 200) <= 2);
        QVERIFY(std::abs(scaled->plane(1)[scaled->lineSize(1) * scaled->planeRows(1) / 2] - 90) <= 2);
    }

    void latestPictureWins()
    {
        VideoFrameStore store;
        store.setTargetSize(640, 480);
        const std::vector<uint8_t> grey = flatPicture(640, 480, 100, 128);
        const std::vector<uint8_t> white = flatPicture(640, 480, 235, 128);
        store.input(640, 480, grey.data());
        store.input(640, 480, white.data()); // within the same millisecond
        const Yuv420Frame* first = store.current();
        QVERIFY(first);
        QVERIFY(std::abs(first->plane(0)[1000] - 235) <= 2);
        // No new picture: the same one again.
        QCOMPARE(store.current(), first);
        QVERIFY(std::abs(store.current()->plane(0)[1000] - 235) <= 2);
        // Ignored pushes change nothing.
        store.input(0, 480, grey.data());
        store.input(640, 480, nullptr);
        QVERIFY(std::abs(store.current()->plane(0)[1000] - 235) <= 2);
        // A new target size rescales the same picture.
        store.setTargetSize(320, 240);
        store.input(640, 480, grey.data());
        QCOMPARE(store.current()->width(), 320);
        QVERIFY(std::abs(store.current()->plane(0)[1000] - 100) <= 2);
    }

    // Pictures pushed on one thread while another scales them: every picture taken is one whole
    // pushed picture (its top and its bottom from the same push), never older than the one taken
    // before it, and the last push is taken in the end. Run under the thread sanitizer too.
    void picturesCrossThreadsWhole()
    {
        constexpr int kPictures = 200;
        VideoFrameStore store;
        store.setTargetSize(320, 240);
        std::atomic<bool> pushed { false };
        std::thread pusher([&] {
            for (int i = 0; i < kPictures; ++i) {
                // Every tenth picture has another size, so that the scaler is rebuilt meanwhile.
                const int height = i % 10 == 9 ? 120 : 240;
                const std::vector<uint8_t> picture
                    = flatPicture(320, height, static_cast<uint8_t>(20 + i), 128);
                store.input(320, height, picture.data());
            }
            pushed = true;
        });
        int last = 0;
        for (;;) {
            const bool done = pushed;
            const Yuv420Frame* picture = store.current();
            if (picture) {
                const int top = picture->plane(0)[picture->width() / 2];
                const int bottom = picture->plane(
                    0)[(picture->height() - 1) * picture->lineSize(0) + picture->width() / 2];
                QVERIFY2(
                    std::abs(top - bottom) <= 2, qPrintable(QString("%1 above %2").arg(top).arg(bottom)));
                QVERIFY2(top + 2 >= last, qPrintable(QString("%1 after %2").arg(top).arg(last)));
                last = std::max(last, top);
            }
            if (done)
                break;
        }
        pusher.join();
        QVERIFY2(std::abs(last - (20 + kPictures - 1)) <= 2, qPrintable(QString::number(last)));
    }

    void noTargetNoPicture()
    {
        VideoFrameStore store; // an audio-only recording: no box
        const std::vector<uint8_t> grey = flatPicture(64, 48, 100, 128);
        store.input(64, 48, grey.data());
        QVERIFY(!store.current());
    }
};

QTEST_GUILESS_MAIN(TestVideoFrameStore)
#include "tst_videoframestore.moc"
