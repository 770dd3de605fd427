#include "cloudsimprocess.h"
#include "programinstance.h"
#include "uidriver.h"
#include "xvfbserver.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// A driver call that must succeed, with the driver's reason and the program's output.
#define UI_VERIFY(call) PROGRAM_VERIFY(*m_program, call)

// Names and texts a colleague or the cloud chose are shown as they are typed. A hostile colleague
// names herself, her organisation and her group, and writes a message, with markup: a picture on
// a listener of the test's own and a huge font. Each item's lines stay as high as those of its
// plain neighbour, and the program fetches nothing.
class TestRoadMarkup : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_root;
    XvfbServer m_display;
    CloudSimProcess m_cloud;
    std::unique_ptr<ProgramInstance> m_program;
    // Stands for the hostile colleague's picture server.
    QTcpServer m_pictures;

    QString markup(const QString& name) const
    {
        return QStringLiteral(
            "<img src=\"http://127.0.0.1:%1/%2\" width=300 height=120><font size=7>%2 大</font>")
            .arg(m_pictures.serverPort())
            .arg(name);
    }

    // The teacher's own name from the cloud: markup, and about 170 characters long.
    QString ownName() const { return markup("me") + QString(80, QChar(0x957f)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_pictures.listen(QHostAddress::LocalHost));
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        const QString folder = m_root->path() + QStringLiteral("/cloud");
        const QJsonObject seed {
            { "organizations",
                QJsonArray { QJsonObject { { "name", markup("org") },
                    { "groups", QJsonArray { QJsonObject { { "name", markup("group") } } } } } } },
            { "accounts",
                QJsonArray {
                    QJsonObject { { "name", "li" }, { "password", "li-pass-1" }, { "realName", ownName() },
                        { "organizations", QJsonArray { QJsonObject { { "name", markup("org") } } } },
                        { "groups", QJsonArray { markup("group") } } },
                    QJsonObject { { "name", "wang" }, { "password", "wang-pass-1" },
                        { "realName", markup("member") },
                        { "organizations", QJsonArray { QJsonObject { { "name", markup("org") } } } },
                        { "groups", QJsonArray { markup("group") } } } } }
        };
        QVERIFY2(m_cloud.seed(folder, seed, &error), qPrintable(error));
        QVERIFY2(m_cloud.start(folder, &error), qPrintable(error));
        QVERIFY(m_cloud.postMessage("li", markup("title"), markup("text")));
        m_program = std::make_unique<ProgramInstance>(m_root->path() + QStringLiteral("/a"));
        QVERIFY2(m_program->prepare(m_cloud.port(), m_cloud.certificate(), &error)
                && m_program->start(m_display.display(), &error),
            qPrintable(error));

        UiDriver& ui = m_program->driver();
        UI_VERIFY(ui.waitForItem("signInPage", 60000));
        UI_VERIFY(ui.typeText("accountInput", "li"));
        UI_VERIFY(ui.typeText("passwordInput", "li-pass-1"));
        UI_VERIFY(ui.click("loginButton"));
        UI_VERIFY(ui.waitForItem("homePage", 60000));
        UI_VERIFY(ui.waitFor("messageTotal", "text", "共 1 条", 60000));
        UI_VERIFY(ui.waitFor("shareDialog/member_wang", "text", markup("member") + " (wang)", 60000));
    }

    void cleanupTestCase()
    {
        if (!m_program || !m_program->isRunning())
            return;
        QVERIFY2(m_program->stop() == 0, qPrintable(m_program->output().right(3000)));
        QVERIFY2(
            m_program->qmlWarnings().isEmpty(), qPrintable(m_program->qmlWarnings().join(QLatin1Char('\n'))));
    }

    void markupIsShownAsText_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("text");
        // An item of the same font size that holds one line of plain text.
        QTest::addColumn<QString>("neighbour");
        QTest::newRow("message title")
            << "messageList/messageRow#0/messageTitle" << markup("title") << "messageTotal";
        QTest::newRow("message text")
            << "messageList/messageRow#0/messageContent" << markup("text") << "messageTotal";
        QTest::newRow("own name from the cloud") << "signedInName" << ownName() << "lessonCount";
        QTest::newRow("organisation") << "shareDialog/organizationName" << markup("org") << "selectedCount";
        QTest::newRow("group") << "shareDialog/groupName" << markup("group") << "selectedCount";
        QTest::newRow("member check box") << "shareDialog/member_wang" << markup("member") + " (wang)"
                                          << "favouritesOnly";
    }

    void markupIsShownAsText()
    {
        QFETCH(QString, item);
        QFETCH(QString, text);
        QFETCH(QString, neighbour);
        UiDriver& ui = m_program->driver();
        UI_VERIFY(ui.waitFor(item, "text", text));
        const double height = ui.property(item, "implicitHeight").toDouble();
        const double plain = ui.property(neighbour, "implicitHeight").toDouble();
        QVERIFY2(plain > 0, qPrintable(ui.lastError()));
        // Lines of the neighbour's height, as many as the text wraps into (a control has one):
        // any more is markup laid out.
        const QVariant lineCount = ui.property(item, "lineCount");
        const int lines = lineCount.isValid() ? lineCount.toInt() : 1;
        QVERIFY2(height <= lines * plain + 2,
            qPrintable(
                QStringLiteral("%1 px high in %2 lines beside %3 px").arg(height).arg(lines).arg(plain)));
    }

    // A name longer than the window's header leaves 账号设置 and 退出登录 on the screen, where
    // they work; the name is cut and shows whole while the pointer rests on it.
    void aLongNameLeavesTheButtonsOnScreen()
    {
        UiDriver& ui = m_program->driver();
        const double width = ui.property("velmoraWindow", "width").toDouble();
        QCOMPARE(width, 1024.0);
        for (const char* button : { "accountButton", "logoutButton", "signedInName" }) {
            const QRectF r = ui.rect(button);
            QVERIFY2(r.width() > 0 && r.left() >= 0 && r.right() <= width,
                qPrintable(QStringLiteral("%1 at %2..%3").arg(button).arg(r.left()).arg(r.right())));
        }
        QCOMPARE(ui.property("signedInName", "truncated").toBool(), true);
        UI_VERIFY(ui.hover("signedInName"));
        UI_VERIFY(ui.waitFor("signedInNameTip", "visible", true));
        QCOMPARE(ui.property("signedInNameTip", "text").toString(), ownName());
        UI_VERIFY(ui.click("accountButton"));
        UI_VERIFY(ui.waitForItem("accountPage"));
        const QRectF title = ui.rect("accountTitle");
        QVERIFY2(title.right() <= width, qPrintable(QString::number(title.right())));
        UI_VERIFY(ui.click("accountBack"));
        UI_VERIFY(ui.waitForItem("homePage"));
    }

    // Checked last: the pictures of every item above would have been asked for by now. The kernel
    // takes a connection into the listen queue whether or not this test's event loop runs.
    void noPictureIsFetched()
    {
        m_pictures.waitForNewConnection(0);
        QVERIFY(!m_pictures.hasPendingConnections());
    }
};

QTEST_GUILESS_MAIN(TestRoadMarkup)
#include "tst_roadmarkup.moc"
