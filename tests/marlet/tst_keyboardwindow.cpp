#include "privatesessionbus.h"
#include "support/testsupport.h"
#include "xvfbserver.h"

#include <QCoreApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// The keyboard items with the real keyboard program (onboard) on a virtual X display of the
// test's own and a session bus of its own: Show brings up the keyboard's window, Hide takes it
// away. The keyboard program ends with the display.
class TestKeyboardWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void showAndHideTheKeyboardWindow();

private:
    // Whether a window of the keyboard program is mapped and viewable on the test's display.
    bool keyboardWindowShown() const;
    QByteArray run(const QString& program, const QStringList& arguments) const;

    QQmlEngine m_engine;
    std::unique_ptr<XvfbServer> m_display;
    PrivateSessionBus m_bus;
};

void TestKeyboardWindow::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("velmora-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_keyboardwindow"));
    for (const char* program : { "onboard", "xwininfo", "dbus-daemon" }) {
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/deps.sh installs it)")
                                 .arg(QLatin1String(program))));
    }
    QString error;
    m_display = std::make_unique<XvfbServer>();
    if (!m_display->start(&error))
        QSKIP(qPrintable(QStringLiteral("no virtual X display: ") + error));

    // The keyboard registers on the session bus, where Hide finds it.
    QString busError;
    const QByteArray address = m_bus.start(&busError);
    QVERIFY2(!address.isEmpty(), qPrintable(busError));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // What the keyboard program inherits from the plug-in's start; this process stays offscreen.
    qputenv("DISPLAY", m_display->display().toLatin1());
    m_engine.addImportPath(TestSupport::shippedAppDir());
    QSettings().clear();
}

void TestKeyboardWindow::cleanupTestCase()
{
    // Ends the display first: the keyboard program goes with its X connection.
    m_display.reset();
    m_bus.stop();
}

QByteArray TestKeyboardWindow::run(const QString& program, const QStringList& arguments) const
{
    QProcess process;
    process.start(program, arguments);
    if (!TestSupport::finishOrKill(process, 30000))
        return {};
    return process.readAllStandardOutput();
}

bool TestKeyboardWindow::keyboardWindowShown() const
{
    // Lines as: 0x200003 "Onboard": ("onboard" "Onboard")  700x205+100+50  +100+50
    static const QRegularExpression window(
        QStringLiteral("^\\s*(0x[0-9a-f]+) .*\\(\"onboard\" \"Onboard\"\\)"),
        QRegularExpression::MultilineOption);
    const QString tree = QString::fromUtf8(
        run(QStringLiteral("xwininfo"), { QStringLiteral("-root"), QStringLiteral("-tree") }));
    for (auto it = window.globalMatch(tree); it.hasNext();) {
        const QString id = it.next().captured(1);
        if (run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), id }).contains("Map State: IsViewable"))
            return true;
    }
    return false;
}

void TestKeyboardWindow::showAndHideTheKeyboardWindow()
{
    QQmlComponent component(&m_engine);
    component.setData("import marlet 1.0\nVirtualKeyboard {}\n", QUrl());
    const std::unique_ptr<QObject> keyboard(component.create());
    QVERIFY2(keyboard, qPrintable(component.errorString()));
    QVERIFY(!keyboardWindowShown());

    QVERIFY(keyboard->setProperty("visiable", true));
    QTRY_VERIFY_WITH_TIMEOUT(keyboardWindowShown(), 90000);

    // Hide asks the keyboard whether it is visible, which it tells once it is on the bus.
    QTRY_VERIFY_WITH_TIMEOUT(
        run(QStringLiteral("dbus-send"),
            { QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                QStringLiteral("string:org.onboard.Onboard") })
            .contains("boolean true"),
        60000);
    QVERIFY(keyboard->setProperty("visiable", false));
    QTRY_VERIFY_WITH_TIMEOUT(!keyboardWindowShown(), 60000);

    // Shown again: the running keyboard comes back.
    QVERIFY(keyboard->setProperty("visiable", true));
    QTRY_VERIFY_WITH_TIMEOUT(keyboardWindowShown(), 90000);
}

QTEST_MAIN(TestKeyboardWindow)
#include "tst_keyboardwindow.moc"
