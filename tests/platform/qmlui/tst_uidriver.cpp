#include "programinstance.h"
#include "support/testsupport.h"
#include "uidriver.h"
#include "xvfbserver.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <csignal>
#include <memory>

// The UI driver against the program as built, on its sign-in page (no cloud answers: the port is
// closed): what it answers, and that every failure comes back as a reason instead of a hang.
class TestUiDriver : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_root;
    XvfbServer m_display;

    std::unique_ptr<ProgramInstance> start(const QString& name)
    {
        // A port nobody answers on: the program starts, signs in nowhere.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 closed = probe.serverPort();
        probe.close();
        auto program = std::make_unique<ProgramInstance>(m_root->path() + QLatin1Char('/') + name);
        QString error;
        if (!program->prepare(closed, QByteArray(), &error) || !program->start(m_display.display(), &error)
            || !program->driver().waitForItem(QStringLiteral("signInPage"), 60000)) {
            qWarning("%s %s", qPrintable(error), qPrintable(program->driver().lastError()));
            return nullptr;
        }
        return program;
    }

private slots:
    void initTestCase()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
    }

    void refusalsSayWhy()
    {
        std::unique_ptr<ProgramInstance> program = start(QStringLiteral("refusals"));
        QVERIFY(program);
        UiDriver& ui = program->driver();
        QVERIFY(!ui.waitForItem("noSuchItem", 300));
        QVERIFY2(ui.lastError().contains("no item \"noSuchItem\" in any window"), qPrintable(ui.lastError()));
        QVERIFY(!ui.property("signInPage/noSuchItem", "text").isValid());
        QVERIFY2(ui.lastError().contains("no item \"noSuchItem\" under \"signInPage\""),
            qPrintable(ui.lastError()));
        QVERIFY(!ui.property("accountInput", "noSuchProperty").isValid());
        QVERIFY2(ui.lastError().contains("has no property \"noSuchProperty\""), qPrintable(ui.lastError()));
        QVERIFY(!ui.click("loginBusy")); // hidden while nothing signs in
        QVERIFY2(ui.lastError().contains("is not shown"), qPrintable(ui.lastError()));
        QVERIFY(!ui.click("a//b"));
        QVERIFY2(ui.lastError().contains("bad path"), qPrintable(ui.lastError()));
        QVERIFY(!ui.waitFor("accountInput", "text", "never typed", 300));
        QVERIFY2(ui.lastError().contains("accountInput.text is \"\", not \"never typed\""),
            qPrintable(ui.lastError()));
        QVERIFY(!ui.grab(m_root->path() + "/x.png", "noSuchWindow"));
        QVERIFY2(ui.lastError().contains("no window \"noSuchWindow\""), qPrintable(ui.lastError()));
        // After refusals the next call is answered as usual.
        QCOMPARE(ui.count("signInPage"), 1);
        QCOMPARE(ui.count("noSuchItem"), 0);
    }

    void typedTextAndWaitsMeetInTheProgram()
    {
        std::unique_ptr<ProgramInstance> program = start(QStringLiteral("typing"));
        QVERIFY(program);
        UiDriver& ui = program->driver();
        QVERIFY2(ui.typeText("accountInput", "李老师 li-01"), qPrintable(ui.lastError()));
        QVERIFY2(ui.waitFor("accountInput", "text", "李老师 li-01", 5000), qPrintable(ui.lastError()));
        // Typing again replaces what the field holds.
        QVERIFY2(ui.typeText("accountInput", "wang"), qPrintable(ui.lastError()));
        QCOMPARE(ui.property("accountInput", "text").toString(), QString("wang"));
        // The field's text went to the model, which the shell shows nowhere else: read it back.
        QVERIFY2(ui.click("rememberPassword"), qPrintable(ui.lastError()));
        QVERIFY2(ui.waitFor("rememberPassword", "checked", true), qPrintable(ui.lastError()));
        const QString png = m_root->path() + "/sign-in.png";
        QVERIFY2(ui.grab(png), qPrintable(ui.lastError()));
        // A PNG of the window's size: the signature, then the header chunk's width and height.
        const QByteArray bytes = TestSupport::readFile(png);
        QVERIFY(bytes.startsWith("\x89PNG\r\n\x1a\n"));
        QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + 16), 1024u);
        QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + 20), 720u);
    }

    void aProgramThatDiesEndsTheCall()
    {
        std::unique_ptr<ProgramInstance> program = start(QStringLiteral("killed"));
        QVERIFY(program);
        UiDriver& ui = program->driver();
        QVERIFY(program->kill());
        QVERIFY(!ui.waitFor("accountInput", "text", "never typed", 60000));
        QVERIFY2(ui.lastError().contains("closed the connection"), qPrintable(ui.lastError()));
        QVERIFY(!ui.click("loginButton"));
    }
};

QTEST_GUILESS_MAIN(TestUiDriver)
#include "tst_uidriver.moc"
