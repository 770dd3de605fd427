/*
 * Tests the pieces of start-up one at a time in a single GUI process: the pen-flick window
 * property, the single-instance lock, the message box's report mode, the main model, the capture
 * manager and the QML type registration. The helpers at the top look at the lock from outside the
 * guard with plain system calls, and can swap what lies at its path. Some cases change state that
 * the whole process shares, such as environment variables and the engine held by KxQmlContext. The
 * message box and main model cases clear theirs again so that later cases do not see it.
 */
#include "account/kxaccountdetails.h"
#include "account/kxaccountmanagermodel.h"
#include "app/kxinstanceguard.h"
#include "app/kxmainmodel.h"
#include "app/kxmessagebox.h"
#include "app/kxpenflickrule.h"
#include "app/registerqmltypes.h"
#include "capture/kxmediaforgemanger.h"
#include "core/kxqmlcontext.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxcoursesortfilterproxymodel.h"
#include "support/testsupport.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Whether some open file holds the lock of what lies at the path (a probe that takes the lock
// lets go of it at once).
bool lockedAtPath(const QString& path)
{
    // O_NOFOLLOW makes the open fail on a link, so a link is never reported as locked. O_NONBLOCK
    // matters for the fifo rows: a plain read-only open of a fifo would wait for a writer and hang
    // the test.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // flock ties a lock to the open file, not to the process, so this separate open conflicts even
    // with a guard living in this same test process.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

bool isPlainFileOfUser(const QString& path)
{
    struct stat st;
    // lstat looks at the entry itself, so a link fails here even when it leads to a regular file.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)
        && st.st_uid == ::geteuid();
}

// Puts something other than the lock file at the path; outside: a file elsewhere, for links.
void replaceLock(const QString& path, const QString& kind, const QString& outside)
{
    // A QVERIFY that fails in this helper leaves only the helper; the calling test is marked as
    // failed but runs on.
    const QByteArray at = QFile::encodeName(path);
    // unlink refuses folders, hence the two ways. Its result is ignored because nothing may lie at
    // the path yet. For the kind "missing" the work ends after this step.
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        ::unlink(at.constData());
    if (kind == "link to a file") {
        QVERIFY(TestSupport::writeFile(outside, "not a lock"));
        QVERIFY(QFile::link(outside, path));
    } else if (kind == "dangling link") {
        QVERIFY(QFile::link(outside, path));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
        // With something inside, the folder cannot be cleared by a plain rmdir.
        QVERIFY(TestSupport::writeFile(path + "/inside", "x"));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(at.constData(), 0600), 0);
    } else if (kind == "other file") {
        // This is a new file under the old name. A lock held on the removed file does not cover
        // it, so a second guard could lock it unless the holder reacts.
        QVERIFY(TestSupport::writeFile(path, "new"));
    }
}
} // namespace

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
            // Activation is asynchronous, so the focus has to be waited for. The property is then
            // read without a further wait.
            QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), w, 5000);
            QCOMPARE(w->property(KxPenFlickRule::kPropertyName).toInt(), 0x10000);
        }
        // Set again at every focus change, never removed.
        first.setProperty(KxPenFlickRule::kPropertyName, QVariant());
        // The loop left the focus on the second window, so this is a real focus change. The
        // invalid QVariant above removed the property, which would read as 0 until the rule sets
        // it again.
        first.requestActivate();
        QTRY_COMPARE_WITH_TIMEOUT(first.property(KxPenFlickRule::kPropertyName).toInt(), 0x10000, 5000);
        QCOMPARE(second.property(KxPenFlickRule::kPropertyName).toInt(), 0x10000);
        // Qt reports a null focus window when no window has the focus, so the rule must accept
        // null; the check is that this call returns.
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
        // The refusal must come although both guards belong to one process. After the first is
        // destroyed, the same second object may try again and succeeds.
        QVERIFY(!second.acquire());
        first.reset();
        QVERIFY(second.acquire());
    }

    void replacedInstanceLockStillGuards_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("whileRunning");
        // Six kinds with two moments each give twelve rows.
        for (const char* kind :
            { "missing", "link to a file", "dangling link", "folder", "fifo", "other file" }) {
            QTest::newRow(qPrintable(QString("%1 before the start").arg(kind))) << QString(kind) << false;
            QTest::newRow(qPrintable(QString("%1 while running").arg(kind))) << QString(kind) << true;
        }
    }
    void replacedInstanceLockStillGuards()
    {
        QFETCH(QString, kind);
        QFETCH(bool, whileRunning);
        QTemporaryDir elsewhere;
        // Only a path so far; the file itself is created for the "link to a file" kind alone.
        const QString outside = elsewhere.filePath("target");
        const QString name = "velmoraquick-instance-replaced";
        auto first = std::make_unique<KxInstanceGuard>(name);
        const QString path = first->lockFilePath();
        if (whileRunning) {
            QVERIFY(first->acquire());
            replaceLock(path, kind, outside);
            // The holder notices and puts a lock file of its own back in place.
            QTRY_VERIFY_WITH_TIMEOUT(lockedAtPath(path), 5000);
        } else {
            // Nobody holds the lock yet, so acquire itself has to deal with whatever it finds at
            // the path.
            replaceLock(path, kind, outside);
            QVERIFY(first->acquire());
        }
        // Both branches must end in the same state: a regular file of this user at the path,
        // locked by the first guard.
        QVERIFY(isPlainFileOfUser(path));
        QVERIFY(lockedAtPath(path));
        KxInstanceGuard second(name);
        QVERIFY(!second.acquire());
        QVERIFY(first->acquire());

        // A link's target is neither made nor changed.
        if (kind == "link to a file")
            QCOMPARE(TestSupport::readFile(outside), QByteArray("not a lock"));
        else
            QVERIFY(!QFileInfo::exists(outside));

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
        // Cleared before the comparison, because a failing QCOMPARE returns at once and would
        // leave the variable set for the cases that follow.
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

        // Blanks the published property, so that a second init that published again would show up
        // below.
        engine.rootContext()->setContextProperty("accountManagerModel", nullptr);
        model.init();
        QCOMPARE(model.accountManager(), manager);
        QVERIFY(!engine.rootContext()->contextProperty("accountManagerModel").value<QObject*>());

        // Emitted by hand in place of a real login, to show that the model takes its account id
        // from this signal.
        emit manager->loginSuccess(42);
        QCOMPARE(model.currentAccountId(), 42);
        QSignalSpy changed(manager, &KxAccountManagerModel::loginStateChanged);
        manager->setLoginState("Login.Ing.");
        // Setting the same state again must not signal, so two calls give a count of 1.
        manager->setLoginState("Login.Ing.");
        QCOMPARE(changed.count(), 1);
        // The engine is a local object and dies with this function, so the shared pointer to it
        // must not outlive it.
        KxQmlContext::setEngine(nullptr);
    }

    void captureManagerListsNoDevices()
    {
        // No synthetic camera, and this machine has no real one.
        qputenv("MEDIAFORGE_SYNTHETIC", "");
        KxMediaforgeManger manager(nullptr);
        QCOMPARE(manager.getVideoDeviceCount(), 0L);
        QCOMPARE(manager.getVideoDeviceName(0), QString());
        // With a count of 0 even index 0 is out of range; like a negative index it gives an empty
        // string.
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
        // The lesson list's views reach QML through invokables that return them.
        KxCourseSortFilterProxyModel view;
        view.setSourceModel(KxCourseModel::instance());
        engine.rootContext()->setContextProperty(QStringLiteral("view"), &view);
        QQmlComponent lessons(&engine);
        // QML cannot use an invokable's result whose pointer type is unregistered. The binding
        // would then fail and leave "reached" at false, although the object itself is still
        // created.
        lessons.setData("import QtQml 2.15\nQtObject { property bool reached: "
                        "view.sourceModel.getOriginalCoursewareModel() !== null }",
            QUrl());
        std::unique_ptr<QObject> lessonsObject(lessons.create());
        QVERIFY2(lessonsObject, qPrintable(lessons.errorString()));
        QVERIFY(lessonsObject->property("reached").toBool());
        QVERIFY(QMetaType::type("KxCourseSortFilterProxyModel*") != QMetaType::UnknownType);
        // The camera preview's surface item.
        QQmlComponent surface(&engine);
        surface.setData("import QtQuick 2.15\nimport QmlVlc 1.0\nVlcVideoSurface { }", QUrl());
        std::unique_ptr<QObject> surfaceItem(surface.create());
        QVERIFY2(surfaceItem, qPrintable(surface.errorString()));
        QCOMPARE(surfaceItem->property("framesPresented").toInt(), 0);
    }
};

// Windows and focus need a GUI application object, so the guiless variant would not do here.
QTEST_MAIN(TestStartupParts)
#include "tst_startupparts.moc"
