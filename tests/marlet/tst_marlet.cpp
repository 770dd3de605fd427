/*
 * Loads the plug-in's QML types into an engine and checks what reaches the outside: processes
 * started, D-Bus calls and log lines. The plug-in is steered through QSettings, which init()
 * rewrites before each test, while one FakeKeyboard on a private bus serves all of them. The test
 * thread sets what the fake answers and reads how often it was called; the fake answers on its own
 * thread. The bus address must be in the environment before the first use of the session bus,
 * since Qt keeps that connection once made.
 */
#include "privatesessionbus.h"
#include "support/testsupport.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <memory>

namespace {
// Serves as service name and as interface name. It must equal the "D-Bus Interface" text of
// FakeKeyboard, which has to be a literal there; change both together, or Hide would be asked of
// an interface the object does not export.
const QString kFakeService = QStringLiteral("org.velmora.test.Keyboard");
}

// Stands for the keyboard on the session bus: the property Visible and the method Hide. It lives
// on a thread of its own, so that the plug-in's blocking question reaches it.
class FakeKeyboard : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velmora.test.Keyboard")
    Q_PROPERTY(bool Visible READ visible)

public:
    bool visible() const { return shown.loadRelaxed() != 0; }
    // Both values cross threads: the test writes and reads them while D-Bus calls use them on the
    // keyboard's thread. Relaxed access is enough because neither guards other data.
    QAtomicInt shown { 1 };
    QAtomicInt hides { 0 };

public slots:
    // Only counts the call and leaves shown alone, so Visible stays what the test set.
    void Hide() { hides.ref(); }
};

// The plug-in as the program meets it: "import marlet 1.0" from the qmldir in the application
// folder, in a real QML engine.
class TestMarlet : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void systemHelperTellsTheApplicationFolder();
    void showingTwiceStartsTheKeyboardTwiceAndEmitsOnce();
    void hidingOnANewItem_data();
    void hidingOnANewItem();
    void failedStartLeavesALogLine();

private:
    // Returns null when the QML does not compile or create, after printing the reason as a
    // warning; callers check the result first.
    std::unique_ptr<QObject> create(const QByteArray& type);
    QString home(const QString& name) const { return QDir::homePath() + QLatin1Char('/') + name; }

    QQmlEngine m_engine;
    PrivateSessionBus m_bus;
    QThread m_keyboardThread;
    FakeKeyboard* m_keyboard = nullptr; // lives on m_keyboardThread, deleted with it
};

void TestMarlet::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("velmora-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_marlet"));
    m_engine.addImportPath(TestSupport::shippedAppDir());

    // A session bus of the test's own, before anything asks for the session bus.
    QString busError;
    const QByteArray address = m_bus.start(&busError);
    QVERIFY2(!address.isEmpty(), qPrintable(busError));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    m_keyboard = new FakeKeyboard;
    m_keyboard->moveToThread(&m_keyboardThread);
    // A finished thread still carries out deferred deletes, so the fake is destroyed on the thread
    // it lives on.
    connect(&m_keyboardThread, &QThread::finished, m_keyboard, &QObject::deleteLater);
    m_keyboardThread.start();
    // A connection of its own name, apart from QDBusConnection::sessionBus(), makes the fake a
    // separate client of the bus, as a keyboard in another process would be.
    QDBusConnection keyboardBus
        = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("fake"));
    QVERIFY(keyboardBus.isConnected());
    // The object is registered before the service name, so whoever finds the name also finds the
    // object. Slots and properties are both exported, for Hide and for Visible.
    QVERIFY(keyboardBus.registerObject(QStringLiteral("/keyboard"), m_keyboard,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    QVERIFY(keyboardBus.registerService(kFakeService));
}

void TestMarlet::cleanupTestCase()
{
    // Takes the fake off the bus before its thread ends and deletes it; the daemon goes last.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
    m_keyboardThread.quit();
    m_keyboardThread.wait(5000);
    m_bus.stop();
}

void TestMarlet::init()
{
    QSettings settings;
    // Drops what the previous test set, such as a keyboard program or the unknown service.
    settings.clear();
    settings.setValue(QStringLiteral("marlet/hideService"), kFakeService);
    settings.setValue(QStringLiteral("marlet/hidePath"), QStringLiteral("/keyboard"));
    settings.setValue(QStringLiteral("marlet/hideInterface"), kFakeService);
    m_keyboard->shown.storeRelaxed(1);
    m_keyboard->hides.storeRelaxed(0);
}

std::unique_ptr<QObject> TestMarlet::create(const QByteArray& type)
{
    QQmlComponent component(&m_engine);
    // The URL names no existing file: it is the base for relative paths and the name shown in
    // errors.
    component.setData(
        "import marlet 1.0\n" + type + " {}\n", QUrl::fromLocalFile(home(QStringLiteral("inline.qml"))));
    std::unique_ptr<QObject> object(component.create());
    if (!object)
        qWarning("%s", qPrintable(component.errorString()));
    return object;
}

void TestMarlet::systemHelperTellsTheApplicationFolder()
{
    QVERIFY(QFileInfo::exists(TestSupport::shippedAppDir() + QStringLiteral("/marlet/qmldir")));
    const auto helper = create("SystemHelper");
    QVERIFY(helper);
    QVERIFY(qobject_cast<QQuickItem*>(helper.get()));
    const QString dir = helper->property("applicationDir").toString();
    QVERIFY2(dir.endsWith(QLatin1Char('/')), qPrintable(dir));
    QCOMPARE(dir, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    // Joined without a separator, so this works only because applicationDir ends with a slash.
    QVERIFY(QFileInfo(dir + QFileInfo(QCoreApplication::applicationFilePath()).fileName()).isExecutable());
}

void TestMarlet::showingTwiceStartsTheKeyboardTwiceAndEmitsOnce()
{
    // A keyboard program that notes every start.
    const QString starts = home(QStringLiteral("starts.txt"));
    const QString program = home(QStringLiteral("keyboard.sh"));
    // Appends with >>, so each start adds one line and two starts read "started\nstarted\n".
    TestSupport::writeFile(program, "#!/bin/sh\necho started >> '" + starts.toUtf8() + "'\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    QSettings().setValue(QStringLiteral("marlet/keyboardProgram"), program);

    const auto keyboard = create("VirtualKeyboard");
    QVERIFY(keyboard);
    QCOMPARE(keyboard->property("visiable").toBool(), false);
    // The object is known only as a QObject here, so the signal is looked up by its text at run
    // time.
    QSignalSpy changed(keyboard.get(), SIGNAL(visiableChanged(bool)));
    QVERIFY(keyboard->setProperty("visiable", true));
    // The same value again: the program is started once more, but the signal stays at one.
    QVERIFY(keyboard->setProperty("visiable", true));

    // The script runs in its own time, so the file is read again until both lines are there or 5 s
    // have passed.
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::readFile(starts), QByteArray("started\nstarted\n"), 5000);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), true);
    QCOMPARE(keyboard->property("visiable").toBool(), true);
    QCOMPARE(m_keyboard->hides.loadRelaxed(), 0);
}

void TestMarlet::hidingOnANewItem_data()
{
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("hides");

    QTest::newRow("keyboard shown") << true << true << 1;
    QTest::newRow("keyboard hidden") << true << false << 0;
    // shown is true here, so that the 0 comes from the missing service and not from a hidden
    // keyboard.
    QTest::newRow("no keyboard running") << false << true << 0;
}

void TestMarlet::hidingOnANewItem()
{
    QFETCH(bool, registered);
    QFETCH(bool, shown);
    QFETCH(int, hides);
    if (!registered)
        QSettings().setValue(QStringLiteral("marlet/hideService"), QStringLiteral("org.velmora.test.Nobody"));
    m_keyboard->shown.storeRelaxed(shown ? 1 : 0);

    TestSupport::WarningRecorder warnings;
    const auto keyboard = create("VirtualKeyboard");
    QVERIFY(keyboard);
    QSignalSpy changed(keyboard.get(), SIGNAL(visiableChanged(bool)));
    // The property is already false on a new item, yet writing false must still send the hide
    // request; nothing changes, so no signal is expected below.
    QVERIFY(keyboard->setProperty("visiable", false));

    // An expected call is polled for. An expected absence cannot be, so those rows wait 300 ms to
    // give an unwanted call time to arrive before the count is compared.
    if (hides > 0)
        QTRY_COMPARE_WITH_TIMEOUT(m_keyboard->hides.loadRelaxed(), hides, 5000);
    else
        QTest::qWait(300);
    QCOMPARE(m_keyboard->hides.loadRelaxed(), hides);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(keyboard->property("visiable").toBool(), false);
    QCOMPARE(warnings.messages(), QStringList());
}

void TestMarlet::failedStartLeavesALogLine()
{
    QSettings().setValue(QStringLiteral("marlet/keyboardProgram"), home(QStringLiteral("no/onboard")));
    const auto keyboard = create("VirtualKeyboard");
    QVERIFY(keyboard);
    QSignalSpy changed(keyboard.get(), SIGNAL(visiableChanged(bool)));
    QVERIFY(keyboard->setProperty("visiable", true));

    // The start failed, yet the property follows the request.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(keyboard->property("visiable").toBool(), true);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DataLocation)
        + QStringLiteral("/log/virtualkeyborad/");
    const QString log
        = folder + QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")) + "_Virtualkeyborad.log";
    const QString text = QString::fromUtf8(TestSupport::readFile(log));
    // Without the multiline option ^ and $ hold the whole text, so exactly one line passes. The
    // folder is escaped because a path may contain characters such as a dot that mean something in
    // a pattern.
    const QRegularExpression line(QStringLiteral("^\\d{4}_\\d\\d_\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ")
        + QRegularExpression::escape(folder) + QStringLiteral("\n\r$"));
    QVERIFY2(line.match(text).hasMatch(), qPrintable(log + ": " + text));
}

QTEST_MAIN(TestMarlet)
#include "tst_marlet.moc"
