/*
 * Checks the paths KxDirHelper builds, the folders it creates for them, their access modes, and
 * the JSON files saveJson writes. Lesson paths contain the account id held by the KxAccountDetails
 * singleton, so the tests that compare such paths set the id first. The folder tests work in the
 * data folder below XDG_DATA_HOME, which foldersAreTheUsersAlone empties for each of its rows; the
 * saveJson tests use temporary folders of their own.
 */
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

class TestKxDirHelper : public QObject {
    Q_OBJECT
private slots:
    void dataDirIsUnderTheTestsOwnDataHome()
    {
        const QString home = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
        // Must come before the next check: every string starts with an empty one, so an unset
        // XDG_DATA_HOME would let any data folder pass.
        QVERIFY(!home.isEmpty());
        QVERIFY2(KxDirHelper::dataDir().startsWith(home), qPrintable(KxDirHelper::dataDir()));
    }

    void lessonFoldersOfTwoAccountsAreSiblings()
    {
        const QUuid lesson = QUuid::createUuid();
        // The id is read when the path is built, so the same lesson gives another folder after
        // each change of account.
        KxAccountDetails::instance()->setAccountId(7);
        const QString seven = KxDirHelper::courseDir(lesson);
        KxAccountDetails::instance()->setAccountId(9);
        const QString nine = KxDirHelper::courseDir(lesson);

        // For account 7 the path ends in /res/{uuid}/7/: the lesson comes above the account, which
        // makes the two folders siblings.
        const QString base = KxDirHelper::dataDir() + "/res/" + lesson.toString() + "/";
        QCOMPARE(seven, base + "7/");
        QCOMPARE(nine, base + "9/");
        QVERIFY(QFileInfo(seven).isDir());
        QVERIFY(QFileInfo(nine).isDir());
        // The folder name uses the text form of QUuid, with braces and lower-case digits. Another
        // form would lead to other folders on a case-sensitive disk.
        QVERIFY(lesson.toString().startsWith('{'));
        QCOMPARE(lesson.toString(), lesson.toString().toLower());
    }

    void deepBuilderCreatesAllParents_data()
    {
        // Holds a key of the builders table in the test below; both must be spelled alike, or the
        // lookup returns a null function pointer.
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("tail");
        QTest::newRow("mutidata") << "mutidata"
                                  << "record/mutidata/";
        QTest::newRow("video") << "video"
                               << "record/video/";
        QTest::newRow("seatsTable") << "seatsTable"
                                    << "material/seatsTable/";
        QTest::newRow("originalCoursewares") << "originalCoursewares"
                                             << "material/originalCoursewares/";
    }

    void deepBuilderCreatesAllParents()
    {
        QFETCH(QString, which);
        QFETCH(QString, tail);
        KxAccountDetails::instance()->setAccountId(42);
        const QUuid lesson = QUuid::createUuid();
        const QString course = KxDirHelper::dataDir() + "/res/" + lesson.toString() + "/42/";
        // The new lesson id ensures that nothing is there yet. One call must then create several
        // levels, for video the lesson folder, 42, record and video.
        QVERIFY(!QFileInfo::exists(course));

        const QHash<QString, QString (*)(const QUuid&)> builders {
            { "mutidata", &KxDirHelper::mutidataDir },
            { "video", &KxDirHelper::videoDir },
            { "seatsTable", &KxDirHelper::seatsTableDir },
            { "originalCoursewares", &KxDirHelper::originalCoursewaresDir },
        };
        const QString folder = builders.value(which)(lesson);
        // The parents come from one call to the innermost builder; the builders for record or
        // material are not called first.
        QCOMPARE(folder, course + tail);
        QVERIFY(folder.endsWith('/'));
        QVERIFY(QFileInfo(folder).isDir());
    }

    void temporaryFilesDifferAndOnlyTheFolderIsMade()
    {
        const QString first = KxDirHelper::tempVideoFile();
        const QString second = KxDirHelper::tempVideoFile();
        // Two calls in a row must differ even though no file was created in between to occupy the
        // first name.
        QVERIFY(first != second);
        QCOMPARE(QFileInfo(first).absolutePath(), QFileInfo(second).absolutePath());
        QCOMPARE(QFileInfo(first).absolutePath(), KxDirHelper::dataDir() + "/TempVideo");
        QVERIFY(QFileInfo(QFileInfo(first).absolutePath()).isDir());
        // The caller gets a free name in an existing folder and has to create the file itself.
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(first.endsWith(".mp4"));
        QCOMPARE(first, QDir::toNativeSeparators(first));

        const QString audio = KxDirHelper::tempAudioFile();
        // Audio files carry the same .mp4 ending and differ from video files by their folder.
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
        // The folder is made beforehand and opened to everybody, so the call below has to narrow
        // an existing mode, not merely create a folder with a narrow one.
        QDir().mkpath(KxDirHelper::dataDir() + "/reportjson");
        // Qt's permission flags use one hexadecimal digit per class (owner, current user, group,
        // others), hence 0x7777 and not the octal 0777.
        QFile::setPermissions(KxDirHelper::dataDir() + "/reportjson", QFileDevice::Permissions(0x7777));
        QCOMPARE(KxDirHelper::reportJsonDir(), KxDirHelper::dataDir() + "/reportjson/");
        QVERIFY(QFileInfo(KxDirHelper::reportJsonDir()).isDir());
        const QFileDevice::Permissions mode = QFileInfo(KxDirHelper::reportJsonDir()).permissions();
        const QFileDevice::Permissions owner
            = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        // Only the owner's bits are compared, because Qt may also report those of the current
        // user, and equality with the owner's bits alone would then fail.
        QCOMPARE(mode & owner, owner);
        QCOMPARE(int(mode & 0x0077), 0); // nothing for the group or the others
        QVERIFY(!QFileInfo::exists(app.path() + "/reporthtml/reportjson"));
        KxDirHelper::setApplicationDirForTesting({});
        QCOMPARE(KxDirHelper::confDir(), KxDirHelper::dataDir() + "/conf/");
        QCOMPARE(KxDirHelper::downloaderDir(), KxDirHelper::dataDir() + "/downloader/");
        QCOMPARE(KxDirHelper::tempImageDir(), KxDirHelper::dataDir() + "/TempImage/");
        QVERIFY(QFileInfo(KxDirHelper::tempImageDir()).isDir());
    }

    // Pupils' data is the user's alone: every folder a builder makes is 0700, with the parents it
    // makes, and a folder made earlier with a wider mode is closed.
    void foldersAreTheUsersAlone_data()
    {
        QTest::addColumn<QString>("builder");
        QTest::addColumn<bool>("existedWide");
        // Each of the 14 names gives two rows, 28 in all. A name must also be a key in the table
        // of the test, since calling the empty std::function of an unknown name throws.
        for (const char* name :
            { "course", "material", "record", "mutidata", "video", "audio", "image", "memoir", "coursewares",
                "originalCoursewares", "conf", "tempImage", "tempVideo", "downloader" }) {
            QTest::newRow(qPrintable(QString("%1, new").arg(name))) << QString(name) << false;
            QTest::newRow(qPrintable(QString("%1, made wide before").arg(name))) << QString(name) << true;
        }
    }
    void foldersAreTheUsersAlone()
    {
        QFETCH(QString, builder);
        QFETCH(bool, existedWide);
        // Starts from nothing, so that every folder found later was made by this row.
        QDir(KxDirHelper::dataDir()).removeRecursively();
        const QUuid lesson = QUuid::createUuid();
        // Wrapped in std::function because the builders differ: some need the lesson, some take
        // nothing, and the video folder is only reachable through the path of a file in it.
        const QHash<QString, std::function<QString()>> builders {
            { "course", [&] { return KxDirHelper::courseDir(lesson); } },
            { "material", [&] { return KxDirHelper::materialDir(lesson); } },
            { "record", [&] { return KxDirHelper::recordDir(lesson); } },
            { "mutidata", [&] { return KxDirHelper::mutidataDir(lesson); } },
            { "video", [&] { return KxDirHelper::videoDir(lesson); } },
            { "audio", [&] { return KxDirHelper::audioDir(lesson); } },
            { "image", [&] { return KxDirHelper::imageDir(lesson); } },
            { "memoir", [&] { return KxDirHelper::memoirDir(lesson); } },
            { "coursewares", [&] { return KxDirHelper::coursewaresDir(lesson); } },
            { "originalCoursewares", [&] { return KxDirHelper::originalCoursewaresDir(lesson); } },
            { "conf", [] { return KxDirHelper::confDir(); } },
            { "tempImage", [] { return KxDirHelper::tempImageDir(); } },
            { "tempVideo", [] { return QFileInfo(KxDirHelper::tempVideoFile()).path() + "/"; } },
            { "downloader", [] { return KxDirHelper::downloaderDir(); } },
        };
        // The first call serves to learn the path. The tree is then removed and made again with
        // plain mkpath, and the last folder gets 0x7755, which is octal 0755.
        if (existedWide) {
            const QString folder = builders.value(builder)();
            QDir(KxDirHelper::dataDir()).removeRecursively();
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
            // Confirms the wide mode first; otherwise the 0700 below could hold without the
            // builder having changed anything.
            QCOMPARE(TestSupport::modeOf(folder), 0755);
        }
        const QString folder = builders.value(builder)();
        QCOMPARE(TestSupport::modeOf(folder), 0700);
        // Left out for the wide case, because there mkpath made the parents with the process's
        // default mode and only the last folder is expected to be closed.
        if (!existedWide)
            QCOMPARE(TestSupport::notPrivate(KxDirHelper::dataDir()), QStringList());
    }

    void saveJsonWritesAFileOfTheUsersAlone_data()
    {
        QTest::addColumn<int>("before");
        // A negative value means that no file exists before the save.
        QTest::newRow("new file") << -1;
        QTest::newRow("file readable by all before") << 0644;
    }
    void saveJsonWritesAFileOfTheUsersAlone()
    {
        QFETCH(int, before);
        QTemporaryDir dir;
        const QString path = dir.filePath("data.json");
        // Only the sign of the number counts here. The mode itself is set below, where 0x6644 is
        // Qt's form of octal 0644.
        if (before >= 0) {
            QVERIFY(TestSupport::writeFile(path, "{}"));
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6644)));
        }
        // The name is passed without its ending and the folder with a closing slash; together they
        // become data.json in that folder.
        QVERIFY(KxDirHelper::saveJson("data", QJsonDocument(QJsonObject { { "a", 1 } }), dir.path() + "/"));
        QCOMPARE(TestSupport::modeOf(path), 0600);
    }

    void saveJsonIntoMissingFolderFails()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/missing/";
        // Unlike the folder builders, saveJson does not create its folder. It returns false and
        // leaves the disk as it was.
        QVERIFY(!KxDirHelper::saveJson("spec", QJsonDocument(QJsonObject { { "a", 1 } }), folder));
        QVERIFY(!QFileInfo::exists(folder));
    }

    void saveJsonReplacesLongerFileWithCompactText()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/";
        // 4096 bytes are far more than the new text needs, so writing over them without cutting
        // the file would leave x characters behind the JSON.
        QVERIFY(TestSupport::writeFile(folder + "data.json", QByteArray(4096, 'x')));
        const QJsonDocument doc(QJsonObject { { "name", QStringLiteral("课") }, { "n", 2 } });
        QVERIFY(KxDirHelper::saveJson("data", doc, folder));
        QCOMPARE(TestSupport::readFile(folder + "data.json"), doc.toJson(QJsonDocument::Compact));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList { "data.json" }); // no temporary left
    }
};

QTEST_GUILESS_MAIN(TestKxDirHelper)
#include "tst_kxdirhelper.moc"
