#include "account/kxaccountdetails.h"
#include "account/kxaccountmanagermodel.h"
#include "account/kxmainmodel.h"
#include "app/kxinstanceguard.h"
#include "app/kxmessagebox.h"
#include "app/kxpenflickrule.h"
#include "app/registerqmltypes.h"
#include "capture/kxmediaforgemanger.h"
#include "core/kxqmlcontext.h"
#include "support/testsupport.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

// The pieces that start-up puts together, each on its own.
class TestStartupParts : public QObject {
    Q_OBJECT
private slots:
    void focusedWindowsGetThePenFlickProperty()
    {
        KxPenFlickRule::install(qApp);
        QWindow first;
        QWindow second;
        for (QWindow* w : { &first, &second }) {
            w->resize(50, 50);
            w->show();
            w->requestActivate();
            QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), w, 5000);
            QCOMPARE(w->property(KxPenFlickRule::kPropertyName).toInt(), 0x10000);
        }
        // Set again at every focus change, never removed.
        first.setProperty(KxPenFlickRule::kPropertyName, QVariant());
        first.requestActivate();
        QTRY_COMPARE_WITH_TIMEOUT(first.property(KxPenFlickRule::kPropertyName).toInt(), 0x10000, 5000);
        QCOMPARE(second.property(KxPenFlickRule::kPropertyName).toInt(), 0x10000);
        KxPenFlickRule::apply(nullptr);
    }

    void onlyOneGuardHoldsTheInstanceLock()
    {
        auto first = std::make_unique<KxInstanceGuard>("velmoraquick-instance-test");
        QVERIFY(first->acquire());
        QVERIFY(first->acquire());
        KxInstanceGuard second("velmoraquick-instance-test");
        QCOMPARE(second.lockFilePath(), first->lockFilePath());
        QVERIFY(second.lockFilePath().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
        QVERIFY(!second.acquire());
        first.reset();
        QVERIFY(second.acquire());
    }

    void messageBoxReportsInsteadOfBlocking()
    {
        QTemporaryDir dir;
        const QString report = dir.path() + "/boxes.txt";
        qputenv("VELMORA_MESSAGEBOX_REPORT", report.toLocal8Bit());
        KxMessageBox::warning("提示", "维莫拉系统已经在运行中！");
        KxMessageBox::information("提示", "加载资源文件失败");
        qunsetenv("VELMORA_MESSAGEBOX_REPORT");
        QCOMPARE(QString::fromUtf8(TestSupport::readFile(report)),
            QString("warning\t提示\t维莫拉系统已经在运行中！\ninformation\t提示\t加载资源文件失败\n"));
    }

    void mainModelPublishesTheAccountManagerOnce()
    {
        QQmlEngine engine;
        KxQmlContext::setEngine(&engine);
        KxMainModel model(qApp);
        QCOMPARE(model.currentAccountId(), -1);
        QVERIFY(!model.accountManager());
        model.init();
        KxAccountManagerModel* manager = model.accountManager();
        QVERIFY(manager);
        QCOMPARE(engine.rootContext()->contextProperty("accountManagerModel").value<QObject*>(), manager);
        QCOMPARE(QQmlEngine::objectOwnership(manager), QQmlEngine::CppOwnership);
        QCOMPARE(manager->loginState(), QString("Login.Init."));

        engine.rootContext()->setContextProperty("accountManagerModel", nullptr);
        model.init();
        QCOMPARE(model.accountManager(), manager);
        QVERIFY(!engine.rootContext()->contextProperty("accountManagerModel").value<QObject*>());

        emit manager->loginSuccess(42);
        QCOMPARE(model.currentAccountId(), 42);
        QSignalSpy changed(manager, &KxAccountManagerModel::loginStateChanged);
        manager->setLoginState("Login.Ing.");
        manager->setLoginState("Login.Ing.");
        QCOMPARE(changed.count(), 1);
        KxQmlContext::setEngine(nullptr);
    }

    void captureManagerListsNoDevices()
    {
        // No synthetic camera, and this machine has no real one.
        qputenv("MEDIAFORGE_SYNTHETIC", "");
        KxMediaforgeManger manager(nullptr);
        QCOMPARE(manager.getVideoDeviceCount(), 0L);
        QCOMPARE(manager.getVideoDeviceName(0), QString());
        QCOMPARE(manager.getVideoDeviceName(-1), QString());
    }

    void registeredTypesReachQml()
    {
        registerQmlTypes();
        QVERIFY(QMetaType::type("KxAccountDetails*") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("QAbstractItemModel*") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("KxOrganizeList*") != QMetaType::UnknownType);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(
            "import QtQml 2.15\nimport KXQMLEnums 1.0\n"
            "QtObject { property int link: KXRecordType.Link; property int teacher: "
            "KXActivityRoleType.TeacherActivity; property int klass: KXHistoryType.ClassHistory }",
            QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("link").toInt(), 2);
        QCOMPARE(object->property("teacher").toInt(), 1);
        QCOMPARE(object->property("klass").toInt(), 1);
        QVERIFY(QMetaType::type("KXCoursewareModel*") != QMetaType::UnknownType);
        // The camera preview's surface item.
        QQmlComponent surface(&engine);
        surface.setData("import QtQuick 2.15\nimport QmlVlc 1.0\nVlcVideoSurface { }", QUrl());
        std::unique_ptr<QObject> surfaceItem(surface.create());
        QVERIFY2(surfaceItem, qPrintable(surface.errorString()));
        QCOMPARE(surfaceItem->property("framesPresented").toInt(), 0);
    }
};

QTEST_MAIN(TestStartupParts)
#include "tst_startupparts.moc"
