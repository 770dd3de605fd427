/*
 * Drives the Slidecast item through QML as an application would: a test creates it, starts it with
 * a deck URL and a pictures folder URL, and counts its signals to see that one outcome is reported
 * and no other. What the conversion does is steered through QSettings, which init() resets before
 * each test or data row; a test adds its own settings between that and the start. Files go to a
 * scratch folder under HOME that is emptied before and after each test, so fixtures have to be
 * made inside the test body.
 */
#include "slidegrab/slidegrab.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The plug-in as the program meets it: "import Slidecast 1.0" from the qmldir in the application
// folder, in a real QML engine.
class TestSlidecast : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loadsFromTheApplicationFolder();
    void convertsADeckAndShowsThePictureCount();
    void failureGivesOneFailed_data();
    void failureGivesOneFailed();
    void deckWithoutSlidesIsReported();
    void runningPresentationProgramBlocks_data();
    void runningPresentationProgramBlocks();

private:
    // An empty name gives the folder itself, which init() and cleanup() delete with everything in
    // it.
    QString scratch(const QString& name) const
    {
        return QDir::homePath() + QStringLiteral("/scratch/") + name;
    }
    std::unique_ptr<QObject> create(const QByteArray& qml);
    // The presentation program's name for this run, upper case, short enough for a process name.
    static QString ownProgramName()
    {
        // The remainder leaves at most seven digits: process 12345678 gives PPT2345678.EXE, 14
        // characters, where Linux keeps 15 of a process name.
        return QStringLiteral("PPT%1.EXE").arg(QCoreApplication::applicationPid() % 10000000);
    }

    QQmlEngine m_engine;
};

void TestSlidecast::initTestCase()
{
    // These two names choose the store that a plain QSettings() opens, so they must be set before
    // init() clears it.
    QCoreApplication::setOrganizationName(QStringLiteral("velmora-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_slidecast"));
    m_engine.addImportPath(TestSupport::shippedAppDir());
}

void TestSlidecast::init()
{
    QSettings().clear();
    // Shorter than the 150 s the conversion test waits, so a converter that hangs is ended by its
    // own limit before the test gives up.
    QSettings().setValue(QStringLiteral("slidegrab/timeoutMs"), 120000);
    // The check looks at every process of the machine: a name of this run's own keeps the
    // stand-ins of other runs from blocking this one's conversions.
    QSettings().setValue(QStringLiteral("slidecast/presentationProgram"), ownProgramName());
    // Removed here as well as in cleanup(), since a run that was killed leaves its files behind.
    QDir(scratch(QString())).removeRecursively();
    QVERIFY(QDir().mkpath(scratch(QString())));
}

void TestSlidecast::cleanup()
{
    QDir(scratch(QString())).removeRecursively();
}

// Makes an object from inline QML; the caller owns it. Null when the source does not compile or
// the object cannot be created, with the engine's reason logged, as the caller's QVERIFY would
// show only the null.
std::unique_ptr<QObject> TestSlidecast::create(const QByteArray& qml)
{
    QQmlComponent component(&m_engine);
    // No file of this name is needed: the URL is the base for relative paths and the name shown in
    // error messages.
    component.setData(qml, QUrl::fromLocalFile(scratch(QStringLiteral("inline.qml"))));
    std::unique_ptr<QObject> object(component.create());
    if (!object)
        qWarning("%s", qPrintable(component.errorString()));
    return object;
}

void TestSlidecast::loadsFromTheApplicationFolder()
{
    QVERIFY(QFileInfo::exists(TestSupport::shippedAppDir() + QStringLiteral("/Slidecast/qmldir")));
    const auto item = create("import Slidecast 1.0\nSlidecast {}\n");
    QVERIFY(item);
    QVERIFY(qobject_cast<QQuickItem*>(item.get()));
    // A type written in a .qml file would carry a generated class name, so this shows that the C++
    // class itself was registered.
    QCOMPARE(item->metaObject()->className(), "Slidecast");
}

void TestSlidecast::convertsADeckAndShowsThePictureCount()
{
    // Characters that a URL encodes: only the local file of each URL finds the files. (The
    // pictures folder has no '#' because the snippet's folder list model cannot take one.)
    const QString deck = scratch(QStringLiteral("课件 #1%20.pptx"));
    QVERIFY(QFile::copy(
        TestSupport::sourceDir() + QStringLiteral("/tests/slidegrab/data/three-slides.pptx"), deck));
    const QString pictures = scratch(QStringLiteral("coursewares/图片 二/"));
    QVERIFY(QDir().mkpath(pictures));
    // The '#' of the name becomes %23 and its literal "%20" becomes %2520, so a path cut from the
    // encoded URL, or decoded twice, names a file that does not exist.
    const QUrl deckUrl = QUrl::fromLocalFile(deck);
    const QUrl picturesUrl = QUrl::fromLocalFile(pictures);

    QQmlComponent component(
        &m_engine, QUrl::fromLocalFile(TestSupport::sourceDir() + "/tests/slidecast/slidecount.qml"));
    const std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    root->setProperty("deck", deckUrl);
    root->setProperty("pictures", picturesUrl);
    QVERIFY(QMetaObject::invokeMethod(root.get(), "convert"));

    QTRY_COMPARE_WITH_TIMEOUT(root->property("doneCount").toInt(), 1, 150000);
    // The signal hands back the folder URL as it was given, trailing slash included.
    QCOMPARE(root->property("doneUrl").toUrl(), picturesUrl);
    // The folder list model fills asynchronously, so the count may appear some time after done.
    QTRY_COMPARE_WITH_TIMEOUT(root->property("shown").toString(), QStringLiteral("3 pictures"), 10000);
    // Gives a second done or a late failure the time to arrive before the counts are checked.
    QTest::qWait(200);
    QCOMPARE(root->property("doneCount").toInt(), 1);
    QCOMPARE(root->property("failedCount").toInt(), 0);
    QCOMPARE(QDir(pictures).entryList(QDir::Files, QDir::Name),
        (QStringList { "幻灯片1.JPG", "幻灯片2.JPG", "幻灯片3.JPG" }));
}

// QtTest calls this before init() runs for the rows, and init() empties the scratch folder, so a
// file made here would be gone; the test itself writes the one for the "empty file" row.
void TestSlidecast::failureGivesOneFailed_data()
{
    QTest::addColumn<QUrl>("deck");
    QTest::addColumn<bool>("missingConverter");
    QTest::addColumn<int>("expected");
    // What the item tells the teacher of it.
    QTest::addColumn<QString>("reason");

    const QUrl missing = QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/scratch/不在.pptx"));
    QTest::newRow("missing presentation")
        << missing << false << SLIDEGRAB_E_COPY << QStringLiteral("课件文件不存在或无法读取");
    QTest::newRow("not a local file") << QUrl(QStringLiteral("http://localhost/deck.pptx")) << false
                                      << SLIDEGRAB_E_INVALIDARG << QStringLiteral("课件不是本机上的文件");
    // Uses a deck that converts, so that the converter alone is the cause of the -1.
    QTest::newRow("converter cannot start")
        << QUrl::fromLocalFile(
               TestSupport::sourceDir() + QStringLiteral("/tests/slidegrab/data/three-slides.pptx"))
        << true << -1 << QStringLiteral("转换程序 (LibreOffice) 无法启动");
    QTest::newRow("empty file") << QUrl::fromLocalFile(
        QDir::homePath() + QStringLiteral("/scratch/空的.pptx"))
                                << false << SLIDEGRAB_E_CONVERT
                                << QStringLiteral("文件是空的, 或不是能打开的演示文稿");
}

void TestSlidecast::failureGivesOneFailed()
{
    QFETCH(QUrl, deck);
    QFETCH(bool, missingConverter);
    QFETCH(int, expected);
    QFETCH(QString, reason);
    if (missingConverter)
        QSettings().setValue(QStringLiteral("slidegrab/converter"), scratch(QStringLiteral("no/soffice")));
    // The row is recognised by its file name, which must stay the same as in the data function.
    if (deck.fileName() == QStringLiteral("空的.pptx"))
        QVERIFY(TestSupport::writeFile(deck.toLocalFile(), QByteArray()));

    const auto item = create("import Slidecast 1.0\nSlidecast {}\n");
    QVERIFY(item);
    // Connected by signature because the item is known here only as a QObject. The spies must
    // exist before start(), which can emit while the call is still running.
    QSignalSpy done(item.get(), SIGNAL(done(QUrl)));
    QSignalSpy failed(item.get(), SIGNAL(failed(int)));
    QSignalSpy running(item.get(), SIGNAL(powerPointProgramRunning()));
    QVERIFY(QMetaObject::invokeMethod(item.get(), "start", Q_ARG(QUrl, deck),
        Q_ARG(QUrl, QUrl::fromLocalFile(scratch(QStringLiteral("pictures/"))))));

    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
    QCOMPARE(failed.at(0).at(0).toInt(), expected);
    QString told;
    // The text is asked for by the code that failed carried, so code and reason are checked as a
    // pair.
    QVERIFY(QMetaObject::invokeMethod(
        item.get(), "failureReason", Q_RETURN_ARG(QString, told), Q_ARG(int, expected)));
    QCOMPARE(told, reason);
    QTest::qWait(200);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(done.count(), 0);
    QCOMPARE(running.count(), 0);
}

void TestSlidecast::deckWithoutSlidesIsReported()
{
    const auto item = create("import Slidecast 1.0\nSlidecast {}\n");
    QVERIFY(item);
    QSignalSpy done(item.get(), SIGNAL(done(QUrl)));
    QSignalSpy noSlides(item.get(), SIGNAL(noSlides(QUrl)));
    QSignalSpy failed(item.get(), SIGNAL(failed(int)));
    const QUrl pictures = QUrl::fromLocalFile(scratch(QStringLiteral("pictures/")));
    QVERIFY(QMetaObject::invokeMethod(item.get(), "start",
        Q_ARG(QUrl,
            QUrl::fromLocalFile(
                TestSupport::sourceDir() + QStringLiteral("/tests/slidegrab/data/no-slides.pptx"))),
        Q_ARG(QUrl, pictures)));

    QTRY_COMPARE_WITH_TIMEOUT(noSlides.count(), 1, 30000);
    // A deck without slides is an outcome of its own that carries the pictures folder; neither
    // done nor failed may come with it.
    QCOMPARE(noSlides.at(0).at(0).toUrl(), pictures);
    QTest::qWait(200);
    QCOMPARE(noSlides.count(), 1);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(done.count(), 0);
    // Also holds if the folder was never made, as the listing of a missing folder is empty.
    QCOMPARE(QDir(scratch(QStringLiteral("pictures"))).entryList(QDir::Files), QStringList());
}

void TestSlidecast::runningPresentationProgramBlocks_data()
{
    QTest::addColumn<QString>("processName");
    QTest::addColumn<bool>("blocks");

    // For process 4321 the rows are PPT4321.EXE, ppt4321.exe, Ppt4321.exe and PPT4321.EX: case
    // must not matter, but a name one character short must not match.
    const QString name = ownProgramName();
    QTest::newRow("upper case") << name << true;
    QTest::newRow("lower case") << name.toLower() << true;
    QTest::newRow("mixed case") << name.left(1) + name.mid(1).toLower() << true;
    QTest::newRow("other name") << name.chopped(1) << false;
}

void TestSlidecast::runningPresentationProgramBlocks()
{
    QFETCH(QString, processName);
    QFETCH(bool, blocks);

    // A copy of sleep under the presentation program's name.
    const QString program = scratch(processName);
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    QProcess process;
    // The 30 s outlast the longest wait below, so the process is there for the whole test.
    process.start(program, { QStringLiteral("30") });
    QVERIFY(process.waitForStarted(5000));
    // A failing QVERIFY or QCOMPARE returns from the function at once; the guard ends the process
    // on those paths too, before cleanup() removes its program file.
    const auto stop = qScopeGuard([&] {
        process.kill();
        process.waitForFinished(5000);
    });

    const auto item = create("import Slidecast 1.0\nSlidecast {}\n");
    QVERIFY(item);
    QSignalSpy done(item.get(), SIGNAL(done(QUrl)));
    QSignalSpy failed(item.get(), SIGNAL(failed(int)));
    QSignalSpy running(item.get(), SIGNAL(powerPointProgramRunning()));
    // A deck that fails at once, so that a conversion that was started shows within the wait.
    QVERIFY(QMetaObject::invokeMethod(item.get(), "start",
        Q_ARG(QUrl, QUrl::fromLocalFile(scratch(QStringLiteral("none.pptx")))),
        Q_ARG(QUrl, QUrl::fromLocalFile(scratch(QStringLiteral("pictures/"))))));

    if (blocks) {
        // Checked without running events, so the signal has to come from within start().
        QCOMPARE(running.count(), 1);
        QTest::qWait(500);
        QCOMPARE(failed.count(), 0);
    } else {
        QCOMPARE(running.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    }
    // Counted again after the waits, to catch a signal that came late or twice.
    QCOMPARE(running.count(), blocks ? 1 : 0);
    QCOMPARE(done.count(), 0);
}

QTEST_MAIN(TestSlidecast)
#include "tst_slidecast.moc"
