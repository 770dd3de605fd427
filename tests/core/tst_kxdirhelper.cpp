#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestKxDirHelper : public QObject {
    Q_OBJECT
private slots:
    void dataDirIsUnderTheTestsOwnDataHome()
    {
        const QString home = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
        QVERIFY(!home.isEmpty());
        QVERIFY2(KxDirHelper::dataDir().startsWith(home), qPrintable(KxDirHelper::dataDir()));
    }

    void lessonFoldersOfTwoAccountsAreSiblings()
    {
        const QUuid lesson = QUuid::createUuid();
        KxAccountDetails::instance()->setAccountId(7);
        const QString seven = KxDirHelper::courseDir(lesson);
        KxAccountDetails::instance()->setAccountId(9);
        const QString nine = KxDirHelper::courseDir(lesson);

        const QString base = KxDirHelper::dataDir() + "/res/" + lesson.toString() + "/";
        QCOMPARE(seven, base + "7/");
        QCOMPARE(nine, base + "9/");
        QVERIFY(QFileInfo(seven).isDir());
        QVERIFY(QFileInfo(nine).isDir());
        QVERIFY(lesson.toString().startsWith('{'));
        QCOMPARE(lesson.toString(), lesson.toString().toLower());
    }

    void deepBuilderCreatesAllParents_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("tail");
        QTest::newRow("mutidata") << "mutidata" << "record/mutidata/";
        QTest::newRow("video") << "video" << "record/video/";
        QTest::newRow("seatsTable") << "seatsTable" << "material/seatsTable/";
        QTest::newRow("originalCoursewares") << "originalCoursewares" << "material/originalCoursewares/";
    }

    void deepBuilderCreatesAllParents()
    {
        QFETCH(QString, which);
        QFETCH(QString, tail);
        KxAccountDetails::instance()->setAccountId(42);
        const QUuid lesson = QUuid::createUuid();
        const QString course = KxDirHelper::dataDir() + "/res/" + lesson.toString() + "/42/";
        QVERIFY(!QFileInfo::exists(course));

        const QHash<QString, QString (*)(const QUuid&)> builders {
            { "mutidata", &KxDirHelper::mutidataDir },
            { "video", &KxDirHelper::videoDir },
            { "seatsTable", &KxDirHelper::seatsTableDir },
            { "originalCoursewares", &KxDirHelper::originalCoursewaresDir },
        };
        const QString folder = builders.value(which)(lesson);
        QCOMPARE(folder, course + tail);
        QVERIFY(folder.endsWith('/'));
        QVERIFY(QFileInfo(folder).isDir());
    }

    void temporaryFilesDifferAndOnlyTheFolderIsMade()
    {
        const QString first = KxDirHelper::tempVideoFile();
        const QString second = KxDirHelper::tempVideoFile();
        QVERIFY(first != second);
        QCOMPARE(QFileInfo(first).absolutePath(), QFileInfo(second).absolutePath());
        QCOMPARE(QFileInfo(first).absolutePath(), KxDirHelper::dataDir() + "/TempVideo");
        QVERIFY(QFileInfo(QFileInfo(first).absolutePath()).isDir());
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(first.endsWith(".mp4"));
        QCOMPARE(first, QDir::toNativeSeparators(first));

        const QString audio = KxDirHelper::tempAudioFile();
        QVERIFY(audio.endsWith(".mp4"));
        QCOMPARE(QFileInfo(audio).absolutePath(), KxDirHelper::dataDir() + "/TempAudio");
        QVERIFY(!QFileInfo::exists(audio));
    }

    void rootFolders()
    {
        // The report data is the user's own: outside the application folder, mode 0700, also
        // when the folder existed with a wider mode.
        QTemporaryDir app;
        KxDirHelper::setApplicationDirForTesting(app.path());
        QDir().mkpath(KxDirHelper::dataDir() + "/reportjson");
        QFile::setPermissions(KxDirHelper::dataDir() + "/reportjson", QFileDevice::Permissions(0x7777));
        QCOMPARE(KxDirHelper::reportJsonDir(), KxDirHelper::dataDir() + "/reportjson/");
        QVERIFY(QFileInfo(KxDirHelper::reportJsonDir()).isDir());
        const QFileDevice::Permissions mode = QFileInfo(KxDirHelper::reportJsonDir()).permissions();
        const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        QCOMPARE(mode & owner, owner);
        QCOMPARE(int(mode & 0x0077), 0); // nothing for the group or the others
        QVERIFY(!QFileInfo::exists(app.path() + "/reporthtml/reportjson"));
        KxDirHelper::setApplicationDirForTesting({});
        QCOMPARE(KxDirHelper::confDir(), KxDirHelper::dataDir() + "/conf/");
        QCOMPARE(KxDirHelper::downloaderDir(), KxDirHelper::dataDir() + "/downloader/");
        QCOMPARE(KxDirHelper::tempImageDir(), KxDirHelper::dataDir() + "/TempImage/");
        QVERIFY(QFileInfo(KxDirHelper::tempImageDir()).isDir());
    }

    void saveJsonIntoMissingFolderFails()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/missing/";
        QVERIFY(!KxDirHelper::saveJson("spec", QJsonDocument(QJsonObject { { "a", 1 } }), folder));
        QVERIFY(!QFileInfo::exists(folder));
    }

    void saveJsonReplacesLongerFileWithCompactText()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/";
        QVERIFY(TestSupport::writeFile(folder + "data.json", QByteArray(4096, 'x')));
        const QJsonDocument doc(QJsonObject { { "name", QStringLiteral("课") }, { "n", 2 } });
        QVERIFY(KxDirHelper::saveJson("data", doc, folder));
        QCOMPARE(TestSupport::readFile(folder + "data.json"), doc.toJson(QJsonDocument::Compact));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList { "data.json" }); // no temporary left
    }
};

QTEST_GUILESS_MAIN(TestKxDirHelper)
#include "tst_kxdirhelper.moc"
