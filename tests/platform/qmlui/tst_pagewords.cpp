#include "support/testsupport.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtTest>
#include <memory>

// The home page's header and lesson row and the lesson page's deck chooser, as the pages have
// them, in an offscreen window with stand-ins for the models they bind to: a short name shows
// whole, a refusal shows whole where there is room, the header says the sign-in that holds, and
// the chooser refuses nothing it was not asked for.
class TestPageWords : public QObject {
    Q_OBJECT
private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQmlComponent> m_component;
    std::unique_ptr<QObject> m_root;
    // The account manager model as the home page reads it: the account and the start's refusal.
    std::unique_ptr<QObject> m_accounts;

    // Makes `body` (QML importing the interface's folder `folder`) in the window.
    bool make(const QString& folder, const QByteArray& body)
    {
        m_root.reset();
        const QString path = TestSupport::sourceDir() + "/platform/qmlui/" + folder;
        m_component = std::make_unique<QQmlComponent>(&m_engine);
        m_component->setData("import QtQuick 2.15\nimport QtQuick.Controls 2.15\nimport \""
                + QUrl::fromLocalFile(path).toString().toUtf8() + "\"\n" + body,
            QUrl::fromLocalFile(path + "/test.qml"));
        m_root.reset(m_component->create());
        if (!m_root) {
            qWarning().noquote() << m_component->errorString();
            return false;
        }
        qobject_cast<QQuickItem*>(m_root.get())->setParentItem(m_window->contentItem());
        return true;
    }
    QQuickItem* item(const char* name) const
    {
        return m_root ? m_root->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }

private slots:
    void initTestCase()
    {
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        QQmlComponent accounts(&m_engine);
        accounts.setData(
            "import QtQuick 2.15\nQtObject { property string account; property string startRefusal }\n",
            QUrl());
        m_accounts.reset(accounts.create());
        QVERIFY2(m_accounts, qPrintable(accounts.errorString()));
        m_engine.rootContext()->setContextProperty(QStringLiteral("accountManagerModel"), m_accounts.get());
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(900, 500);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanupTestCase()
    {
        m_root.reset();
        m_window.reset();
        m_engine.rootContext()->setContextProperty(QStringLiteral("accountManagerModel"), nullptr);
        m_accounts.reset();
    }

    // A lesson's name and an upload's refusal in a row of the home page's width: whole when the
    // row has room, however their widths fall between two pixels; cut, whole on hover, only
    // where the row has none.
    void lessonRowWordsAreWhole_data()
    {
        QTest::addColumn<int>("rowWidth");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("whole");
        QTest::newRow("a short name") << 640 << "L4"
                                      << "连接不到云端" << true;
        QTest::newRow("a longer name") << 640 << "认识钟表 (第二课时)"
                                       << "连接不到云端" << true;
        QTest::newRow("the cloud's long refusal, room for it")
            << 900 << "L4"
            << "没有登录云端, 请重新登录 (not signed in)" << true;
        QTest::newRow("no room") << 360 << QString(40, QChar(0x8BFE)) << QString(40, QChar(0x8BFE)) << false;
    }
    void lessonRowWordsAreWhole()
    {
        QFETCH(int, rowWidth);
        QFETCH(QString, name);
        QFETCH(QString, failure);
        QFETCH(bool, whole);
        QVERIFY(make("home",
            QByteArrayLiteral("LessonRow {\n"
                              "    width: ")
                + QByteArray::number(rowWidth)
                + "\n"
                  "    homePage: QtObject { property var previewing: null }\n"
                  "    course: QtObject {\n"
                  "        property string courseName: \""
                + name.toUtf8()
                + "\"\n"
                  "        property string name: courseName\n"
                  "        property var courseDatetime: new Date(2026, 2, 4, 9, 30)\n"
                  "        property string creatorName: \"王芳\"\n"
                  "        property bool isFavorite: false\n"
                  "        property bool isPrivate: true\n"
                  "        property string uploadState: \"kUploadFailed\"\n"
                  "        property string uploadStatus: \"\"\n"
                  "        property string uploadFailure: \""
                + failure.toUtf8()
                + "\"\n"
                  "        property bool needUpload: true\n"
                  "        property bool onlyInHere: false\n"
                  "        function hasReport() { return true }\n"
                  "        function evaluationInterrupted() { return false }\n"
                  "    }\n"
                  "}\n"));
        QQuickItem* lessonName = item("lessonName");
        QQuickItem* outcome = item("uploadStatus");
        QVERIFY(lessonName && outcome);
        // The outcome as the row shows it when the upload's failed status arrives.
        QVariant said;
        QVERIFY(QMetaObject::invokeMethod(m_root.get(), "statusText", Q_RETURN_ARG(QVariant, said),
            Q_ARG(QVariant, QStringLiteral("kUploadFailed")), Q_ARG(QVariant, failure)));
        const QString shown = said.toString();
        QCOMPARE(shown, QStringLiteral("上传失败: ") + failure);
        outcome->setProperty("text", shown);
        QTRY_VERIFY(outcome->width() > 0);
        QTest::qWait(50);
        QCOMPARE(lessonName->property("text").toString(), name);
        QCOMPARE(lessonName->property("truncated").toBool(), !whole);
        QCOMPARE(outcome->property("truncated").toBool(), !whole);
        if (!whole)
            QCOMPARE(outcome->property("text").toString(), shown);
    }

    // The home page's header: the account whole beside the teacher's name, and signed in only
    // while the cloud does not refuse the sign-in (the window's bar then says "登录失败: …").
    void homeHeaderSaysTheSignInThatHolds_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("startRefusal");
        QTest::addColumn<QString>("shown");
        QTest::newRow("signed in") << "wangfang"
                                   << ""
                                   << "已登录: wangfang";
        QTest::newRow("a short name") << "lij"
                                      << ""
                                      << "已登录: lij";
        QTest::newRow("the sign-in refused at the start") << "wangfang"
                                                          << "密码错误次数过多，请 60 秒后再试"
                                                          << "未登录: wangfang";
    }
    void homeHeaderSaysTheSignInThatHolds()
    {
        QFETCH(QString, account);
        QFETCH(QString, startRefusal);
        QFETCH(QString, shown);
        m_accounts->setProperty("account", account);
        m_accounts->setProperty("startRefusal", startRefusal);
        QVERIFY(make("", "HomePage { width: 1024; height: 600 }\n"));
        QQuickItem* header = item("signedInAccount");
        QVERIFY(header);
        QTRY_VERIFY(header->width() > 0);
        QCOMPARE(header->property("text").toString(), shown);
        QCOMPARE(header->property("truncated").toBool(), false);
    }

    // A double-click on a folder opens it and refuses nothing (its second click lands on an
    // entry of the folder opened); a refusal goes once a deck is picked; a double-click on a
    // deck adds it.
    void deckChooserRefusesOnlyWhatWasAsked()
    {
        QVERIFY(make("lesson",
            "Item {\n"
            "    width: 900; height: 500\n"
            "    property var added: []\n"
            "    DeckChooser {\n"
            "        id: chooser\n"
            "        coursewares: QtObject {\n"
            "            function startFolder() { return \"file:///课件\" }\n"
            "            function presentationsIn(folder) {\n"
            "                return String(folder) === \"file:///课件\"\n"
            "                    ? [{ name: \"旧课件\", isFolder: true, url: \"file:///课件/旧课件\" }]\n"
            "                    : [{ name: \"一.pptx\", isFolder: false, url: \"\" },\n"
            "                       { name: \"二.pptx\", isFolder: false, url: \"\" }]\n"
            "            }\n"
            "            function addChosen(url) {\n"
            "                added.push(decodeURIComponent(String(url)))\n"
            "                return String(url).indexOf(\".pptx\") > 0 ? 0 : -4\n"
            "            }\n"
            "        }\n"
            "    }\n"
            "}\n"));
        QObject* chooser = m_root->findChild<QObject*>(QStringLiteral("pptChooser"));
        QVERIFY(chooser && QMetaObject::invokeMethod(chooser, "openHere"));
        QQuickItem* result = item("addPptResult");
        QQuickItem* fileName = item("pptFileName");
        QVERIFY(result && fileName);
        QQuickItem* list = nullptr;
        QTRY_VERIFY((list = item("pptEntries")) && list->property("count").toInt() == 1);
        auto entryCentre = [&](int row) {
            // A view's delegates are its content item's children, not its objects'.
            auto* content = list->property("contentItem").value<QQuickItem*>();
            for (QQuickItem* entry : content ? content->childItems() : QList<QQuickItem*>()) {
                if (entry->objectName() == QLatin1String("pptEntry") && entry->isVisible()
                    && qRound(entry->y()) == row * 30)
                    return entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint();
            }
            return QPoint(-1, -1);
        };
        QPoint folder;
        QTRY_VERIFY((folder = entryCentre(0)).x() >= 0);
        QTest::mouseDClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, folder);
        QTRY_COMPARE(list->property("count").toInt(), 2);
        QTest::qWait(100);
        QCOMPARE(result->property("text").toString(), QString());
        QCOMPARE(m_root->property("added").toList().size(), 0);

        // A refusal, then a valid pick: the refusal goes.
        fileName->setProperty("text", QStringLiteral("教案.docx"));
        QVERIFY(QMetaObject::invokeMethod(chooser, "choose"));
        QTRY_COMPARE(result->property("text").toString(),
            QStringLiteral("不是 PowerPoint 课件 (.ppt, .pptx): 教案.docx"));
        QPoint deck;
        QTRY_VERIFY((deck = entryCentre(1)).x() >= 0);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, deck);
        QTRY_COMPARE(fileName->property("text").toString(), QStringLiteral("二.pptx"));
        QCOMPARE(result->property("text").toString(), QString());
        QTest::mouseDClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, deck);
        QTRY_COMPARE(m_root->property("added").toList().size(), 2);
        QVERIFY(
            m_root->property("added").toList().last().toString().endsWith(QStringLiteral("/旧课件/二.pptx")));
    }
};

QTEST_MAIN(TestPageWords)
#include "tst_pagewords.moc"
