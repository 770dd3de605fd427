#include "support/testsupport.h"

#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

// The board of the evaluation page (DrawingBoard.qml) with board texts a record may carry: a
// crafted one with a huge drawing is drawn only in part, never whole, and the board then takes
// no stroke that would write that part in place of the whole.
class TestDrawingBoard : public QObject {
    Q_OBJECT
private:
    // A board text of `strokes` strokes of `points` points each.
    static QString boardText(int strokes, int points)
    {
        QString stroke = QStringLiteral("{\"colour\":\"#d32f2f\",\"width\":0.006,\"points\":[");
        for (int i = 0; i < points; ++i)
            stroke += QStringLiteral("%1%2,0.5").arg(i ? "," : "").arg((i % 100) / 100.0);
        stroke += QStringLiteral("]}");
        QStringList all;
        for (int i = 0; i < strokes; ++i)
            all << stroke;
        return QStringLiteral("{\"strokes\":[") + all.join(',') + QStringLiteral("]}");
    }

    // The length of a JavaScript array property, as QML hands it over.
    static int lengthOf(const QVariant& value)
    {
        if (value.userType() == qMetaTypeId<QJSValue>())
            return value.value<QJSValue>().property(QStringLiteral("length")).toInt();
        return value.toList().size();
    }

    QObject* child(const char* name) const { return m_board->findChild<QObject*>(QString::fromLatin1(name)); }

private slots:
    void initTestCase()
    {
        // The offscreen platform has no OpenGL: the software scene graph draws the canvas.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(600, 400);
        const QString folder = TestSupport::sourceDir() + "/platform/qmlui/evaluation";
        m_component = std::make_unique<QQmlComponent>(&m_engine);
        m_component->setData("import QtQuick 2.15\nimport \""
                + QUrl::fromLocalFile(folder).toString().toUtf8()
                + "\"\nDrawingBoard { width: 480; boardHeight: 200 }\n",
            QUrl::fromLocalFile(folder + "/test.qml"));
        m_board.reset(m_component->create());
        QVERIFY2(m_board, qPrintable(m_component->errorString()));
        auto* item = qobject_cast<QQuickItem*>(m_board.get());
        QVERIFY(item);
        item->setParentItem(m_window->contentItem());
        m_window->show();
    }

    void cleanupTestCase()
    {
        m_board.reset();
        m_window.reset();
    }

    void drawsWithinItsBounds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("strokes");
        QTest::addColumn<int>("shownStrokes");
        QTest::addColumn<int>("shownPoints");
        QTest::addColumn<bool>("whole");

        QTest::newRow("a teacher's drawing") << boardText(3, 40) << 3 << 3 << 120 << true;
        QTest::newRow("nothing drawn") << QString() << 0 << 0 << 0 << true;
        // A text that cannot be read as a board is kept: no stroke replaces it.
        QTest::newRow("cut text") << QStringLiteral("{\"strokes\":") << 0 << 0 << 0 << false;
        QTest::newRow("another form")
            << QStringLiteral("{\"picturedata\":{\"count\":1,\"items\":[{\"u\":\"a.jpg\"}]},\"text\":\"\"}")
            << 0 << 0 << 0 << false;
        QTest::newRow("strokes not an array")
            << QStringLiteral("{\"strokes\":{\"points\":[0,0]}}") << 0 << 0 << 0 << false;
        QTest::newRow("a stroke without points")
            << QStringLiteral("{\"strokes\":[{\"colour\":\"#212121\"}]}") << 0 << 0 << 0 << false;
        QTest::newRow("at the stroke bound") << boardText(2000, 2) << 2000 << 2000 << 4000 << true;
        QTest::newRow("past the stroke bound") << boardText(2001, 2) << 2001 << 2000 << 4000 << false;
        // One stroke of 60,000 points: its first 50,000 are drawn.
        QTest::newRow("one stroke past the point bound") << boardText(1, 60000) << 1 << 1 << 50000 << false;
        QTest::newRow("points past the bound in a later stroke")
            << boardText(3, 20000) << 3 << 3 << 50000 << false;
        // Longer than 1 MiB: not read at all.
        QTest::newRow("too long to read")
            << boardText(1, 80000) + QString(1100000, QLatin1Char(' ')) << 0 << 0 << 0 << false;
    }

    // What the board draws stays within its bounds, and a board drawn in part says so, takes no
    // pen or eraser (a stroke would write the part drawn in place of the whole) and can be cleared.
    void drawsWithinItsBounds()
    {
        QFETCH(QString, text);
        QFETCH(int, strokes);
        QFETCH(int, shownStrokes);
        QFETCH(int, shownPoints);
        QFETCH(bool, whole);

        QVERIFY(m_board->setProperty("boardText", text));
        QCOMPARE(m_board->property("strokeCount").toInt(), strokes);
        QCOMPARE(lengthOf(m_board->property("shownStrokes")), shownStrokes);
        QCOMPARE(m_board->property("shownPoints").toInt(), shownPoints);
        QCOMPARE(m_board->property("whole").toBool(), whole);
        QObject* note = child("boardPartNote");
        QVERIFY(note);
        QCOMPARE(note->property("visible").toBool(), !whole);
        if (!whole)
            QVERIFY2(note->property("text").toString().contains("清空"),
                qPrintable(note->property("text").toString()));
        QObject* eraser = child("boardEraser");
        QVERIFY(eraser);
        QCOMPARE(eraser->property("enabled").toBool(), whole);
        QObject* clear = child("boardClear");
        QVERIFY(clear);
        QCOMPARE(clear->property("enabled").toBool(), !whole || strokes > 0);
        if (clear->property("enabled").toBool()) {
            QSignalSpy edited(m_board.get(), SIGNAL(edited(QString)));
            QVERIFY(QMetaObject::invokeMethod(clear, "clicked"));
            QCOMPARE(edited.count(), 1);
            QCOMPARE(edited.first().at(0).toString(), QString());
        }
        // The canvas paints what is shown, and the page goes on.
        QTRY_VERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(QMetaObject::invokeMethod(child("boardCanvas"), "requestPaint"));
        QTest::qWait(50);
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQmlComponent> m_component;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QObject> m_board;
};

QTEST_MAIN(TestDrawingBoard)
#include "tst_drawingboard.moc"
