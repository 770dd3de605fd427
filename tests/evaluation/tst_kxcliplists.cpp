/*
 * Tests the two clip lists of a lesson: the video or audio list, KxAVRecordModel, and the memoir
 * list, KxMemoirModel. Both take a source file into a folder of the lesson, keep a row for it and
 * convert the rows to and from JSON. What happens to the source depends on where it lies: captures
 * under the program's data folder are moved by default, files of the user are copied and kept.
 * Signal spies and Qt's model tester watch that each change of rows is announced properly. The
 * lists part ways on a name already taken, which one refuses and the other renames.
 */
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/logreader.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxfiledialog.h"
#include "evaluation/kxmemoirmodel.h"
#include "support/testsupport.h"

#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Returns the path so that the call can stand directly as an argument. An existing file is given
// the new content.
QString makeFile(const QString& path, const QByteArray& content = "clip bytes")
{
    TestSupport::writeFile(path, content);
    return path;
}

// Places the file under the program's own data folder, where the lists treat it as a temporary
// capture, unlike the files in m_user.
QString tempCapture(const char* folder, const QString& name)
{
    return makeFile(KxDirHelper::dataDir() + "/" + folder + "/" + name);
}

// Goes through the JSON form to reach values such as yoffset. A row outside the list gives an
// empty object, whose values read as 0.
QJsonObject clipAt(const KxAVRecordModel& model, int row)
{
    return model.ToJson().toArray().at(row).toObject();
}

// Names a hostile clip list may carry; none of them may reach a file outside the clip folder.
void hostileNames()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "..";
    QTest::newRow("dot") << ".";
    QTest::newRow("empty") << "";
    QTest::newRow("climbing") << "../../../victim.mp4";
    QTest::newRow("absolute") << "/tmp/victim.mp4";
    // The backslash and drive-letter names are Windows forms. Elsewhere they would be ordinary
    // file names, yet the lists drop them as well.
    QTest::newRow("backslashes") << "..\\..\\victim.mp4";
    QTest::newRow("drive letter") << "C:victim.mp4";
}
} // namespace

class TestKxClipLists : public QObject {
    Q_OBJECT
private:
    QUuid m_lesson;
    // Plays the part of the user's own folder, outside the program's data. It lives as long as the
    // test object, so files from one function are still there in the next; the data-driven
    // functions use a fresh UUID for each name.
    QTemporaryDir m_user;

private slots:
    void init()
    {
        KxAccountDetails::instance()->setAccountId(3);
        m_lesson = QUuid::createUuid();
        // Clears the dialog answer before each function. An answer may capture local variables by
        // reference and must not be called after they are gone.
        KxFileDialog::setAnswerForTesting({});
    }

    // "where" is either a keyword that the test function handles itself or the name of a capture
    // folder under the data folder. The row "userTempVideo" shows that a folder's name is not
    // enough: the file is kept because it lies outside the program's data.
    void addAVRecordTakesOverTheFile_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("audio");
        // The column type is long, so the rows must write 0L and -1L. Test data is checked for the
        // exact type, and a plain 0 would be an int.
        QTest::addColumn<long>("result");
        QTest::addColumn<bool>("sourceStays");
        QTest::newRow("missing source") << "missing" << 0 << -1L << false;
        QTest::newRow("temporary video") << "TempVideo" << 0 << 0L << false;
        QTest::newRow("temporary audio into audio list") << "TempAudio" << 1 << 0L << false;
        QTest::newRow("user file is copied and kept") << "user" << 0 << 0L << true;
        QTest::newRow("user file in a folder named TempVideo") << "userTempVideo" << 0 << 0L << true;
        QTest::newRow("folder instead of a file") << "folder" << 0 << -1L << true;
    }

    void addAVRecordTakesOverTheFile()
    {
        QFETCH(QString, where);
        QFETCH(int, audio);
        QFETCH(long, result);
        QFETCH(bool, sourceStays);

        const QString name = QUuid::createUuid().toString() + ".mp4";
        QString source;
        if (where == "missing")
            source = KxDirHelper::dataDir() + "/TempVideo/" + name;
        else if (where == "user")
            source = makeFile(m_user.filePath(name));
        else if (where == "userTempVideo")
            source = makeFile(m_user.filePath("TempVideo/" + name));
        else if (where == "folder") {
            source = m_user.filePath(name);
            QDir().mkpath(source);
        } else
            source = tempCapture(where.toLatin1().constData(), name);

        KxAVRecordModel model(nullptr, m_lesson, audio);
        // Checks the model's consistency whenever it changes and reports a violation as a failure
        // of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QCOMPARE(model.addAVRecord(source, 12, 30, 5, 10, 3), result);

        const QString folder = audio ? KxDirHelper::audioDir(m_lesson) : KxDirHelper::videoDir(m_lesson);
        // Stands before the branch so that it covers failures too: a folder passed as the source
        // is refused and left where it is. For "missing source" it merely confirms that nothing
        // was created.
        QCOMPARE(QFileInfo::exists(source), sourceStays);
        // A refused source leaves no trace in the list, neither a row nor an insertion signal.
        if (result != 0) {
            QCOMPARE(model.rowCount(), 0);
            QCOMPARE(inserted.count(), 0);
            return;
        }
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(inserted.count(), 1);
        const QModelIndex row = model.index(0);
        // The role gives the full path, while the JSON form holds the bare file name, as
        // clipListJsonRoundTrip shows.
        QCOMPARE(row.data(KxAVRecordModel::UrlRole).toString(), folder + name);
        QCOMPARE(row.data(KxAVRecordModel::BeginTickRole).toInt(), 12);
        QCOMPARE(row.data(KxAVRecordModel::VideoLengthRole).toInt(), 30);
        QCOMPARE(row.data(KxAVRecordModel::XPosRole).toDouble(), 5.0);
        QCOMPARE(row.data(KxAVRecordModel::YPosRole).toDouble(), 10.0);
        QCOMPARE(TestSupport::readFile(folder + name), QByteArray("clip bytes"));
        // The mode is octal: the owner may read and write, and nobody else may do anything. It
        // holds for moved and copied clips alike.
        QCOMPARE(TestSupport::modeOf(folder + name), 0600); // the pupils on it are the user's to show
        QCOMPARE(model.filePath(0), folder + name);
        QCOMPARE(model.isAudio(), audio);
    }

    // The first call moves the file away, so the same path can be written again with other bytes.
    // The name is then taken in the clip folder: the call returns -1, the stored clip keeps its
    // bytes and the second source stays on disk. The memoir list would pick a free name instead.
    void sameNameTwiceKeepsOneClipAndTheSecondSource()
    {
        KxAVRecordModel model(nullptr, m_lesson, 0);
        const QString first = tempCapture("TempVideo", "same.mp4");
        QCOMPARE(model.addAVRecord(first, 1, 2, 0, 0, 0), 0L);
        const QString second = makeFile(first, "other bytes");
        QCOMPARE(model.addAVRecord(second, 3, 4, 0, 0, 0), -1L);
        QVERIFY(QFileInfo::exists(second));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(TestSupport::readFile(model.filePath(0)), QByteArray("clip bytes"));
    }

    // yoffset holds the position plus the offset given with it: 10 and 3 are stored as ypos 10 and
    // yoffset 13. changeAllYPoint then sets ypos to yoffset plus its argument, 13 + 2 = 15, and
    // does not simply add to the old ypos.
    void positionsFollowTheOffset()
    {
        KxAVRecordModel model(nullptr, m_lesson, 0);
        QVERIFY(model.addAVRecord(tempCapture("TempVideo", "a.mp4"), 0, 1, 5, 10, 3) == 0);
        QCOMPARE(clipAt(model, 0).value("ypos").toDouble(), 10.0);
        QCOMPARE(clipAt(model, 0).value("yoffset").toDouble(), 13.0);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.changeAllYPoint(2);
        QCOMPARE(clipAt(model, 0).value("ypos").toDouble(), 15.0);
        QCOMPARE(changed.count(), 1);

        // Here yoffset becomes 20 + 1 = 21. No dataChanged follows, so the count stays at 1; views
        // are not told of a position set this way.
        QCOMPARE(model.changeRecordPos(0, 7, 20, 1), 0L);
        QCOMPARE(clipAt(model, 0).value("xpos").toDouble(), 7.0);
        QCOMPARE(clipAt(model, 0).value("yoffset").toDouble(), 21.0);
        QCOMPARE(changed.count(), 1);

        // Rows outside the list also return 0, so the return value does not tell whether anything
        // changed. The whole JSON form is compared instead.
        const QJsonValue before = model.ToJson();
        QCOMPARE(model.changeRecordPos(-1, 1, 1, 1), 0L);
        QCOMPARE(model.changeRecordPos(1, 1, 1, 1), 0L);
        QCOMPARE(model.ToJson(), before);

        KxAVRecordModel empty(nullptr, m_lesson, 0);
        QSignalSpy none(&empty, &QAbstractItemModel::dataChanged);
        // With no rows there is no valid range to report, so no signal may be sent.
        empty.changeAllYPoint(2);
        QCOMPARE(none.count(), 0);
    }

    // Removing a row also deletes its file in the clip folder. With two rows, 2 and -1 are just
    // outside the list; both return 0 like a real removal, and only the signal count tells them
    // apart.
    void removeRecordDeletesTheClipFile()
    {
        KxAVRecordModel model(nullptr, m_lesson, 1);
        QVERIFY(model.addAVRecord(tempCapture("TempAudio", "a.mp4"), 0, 1, 0, 0, 0) == 0);
        QVERIFY(model.addAVRecord(tempCapture("TempAudio", "b.mp4"), 0, 1, 0, 0, 0) == 0);
        // Taken before the removal, because afterwards row 0 is the other clip.
        const QString a = model.filePath(0);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QCOMPARE(model.removeRecord(2), 0L);
        QCOMPARE(model.removeRecord(-1), 0L);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(model.removeRecord(0), 0L);
        QCOMPARE(removed.count(), 1);
        QVERIFY(!QFileInfo::exists(a));
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(model.filePath(0).endsWith("/audio/b.mp4"));
        QCOMPARE(model.filePath(1), QString());
    }

    // The first entry carries every key and must come back unchanged. The second has only a url,
    // and its missing numbers read as 0.
    void clipListJsonRoundTrip()
    {
        const QJsonArray array { QJsonObject { { "url", "a.mp4" }, { "begintick", 4 }, { "videolength", 9 },
                                     { "xpos", 1.5 }, { "ypos", 2.5 }, { "yoffset", 3.5 } },
            QJsonObject { { "url", "b.mp4" } } };
        KxAVRecordModel model(nullptr, m_lesson, 0);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.FromJson(array);
        // Each entry is inserted with its own signal, two in all, while dataChanged is sent once
        // for the whole load.
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(changed.count(), 1);
        const QJsonObject second = clipAt(model, 1);
        QCOMPARE(second.value("begintick").toInt(), 0);
        QCOMPARE(second.value("yoffset").toDouble(), 0.0);
        QCOMPARE(model.ToJson().toArray().at(0), array.at(0));

        // A JSON value that is not an array is ignored and does not empty the list: the two rows
        // stay.
        model.FromJson(QJsonObject {});
        QCOMPARE(model.rowCount(), 2);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        // Both rows go in one removal signal. The second Clear finds an empty list and must stay
        // silent, since there is no range of rows to announce.
        model.Clear();
        QCOMPARE(removed.count(), 1);
        model.Clear();
        QCOMPARE(removed.count(), 1);
    }

    void hostileClipNameIsDropped_data() { hostileNames(); }
    // A dropped name must cost only its own entry: the valid clip after it is still loaded, as row
    // 0. Names matter here because removeRecord deletes the file a row refers to.
    void hostileClipNameIsDropped()
    {
        QFETCH(QString, name);
        // A file the hostile names aim at, beside and above the clip folder.
        const QString videoDir = KxDirHelper::videoDir(m_lesson);
        const QString victim = makeFile(KxDirHelper::dataDir() + "/victim.mp4");
        const QString sibling = makeFile(KxDirHelper::recordDir(m_lesson) + "victim.mp4");
        const QString kept = makeFile(videoDir + "kept.mp4");

        KxAVRecordModel model(nullptr, m_lesson, 0);
        const LogReader::Mark mark;
        model.FromJson(QJsonArray { QJsonObject { { "url", name } }, QJsonObject { { "url", "kept.mp4" } } });
        QCOMPARE(model.rowCount(), 1);
        // One dropped entry gives one log message, and the valid entry adds none.
        QCOMPARE(mark.since().size(), 1);
        QVERIFY(mark.since().first().startsWith("KxAVRecordModel::FromJson, "));
        // Deletes the one clip that was loaded. The files of similar name above and beside the
        // clip folder must survive.
        model.removeRecord(0);
        QVERIFY(!QFileInfo::exists(kept));
        QVERIFY(QFileInfo::exists(victim));
        QVERIFY(QFileInfo::exists(sibling));

        // The memoir list applies the same rule to its names, and its separate total count must
        // not include a dropped entry.
        KxMemoirModel memoir(nullptr, m_lesson);
        memoir.FromJson(QJsonArray { QJsonObject { { "url", name } } });
        QCOMPARE(memoir.rowCount(), 0);
        QCOMPARE(memoir.totalCount(), 0);
    }

    // "arguments" selects the call: 3 leaves removesrc out, 4 passes true and 0 passes false.
    // Leaving it out acts like true. For a user's file even true does not remove the source.
    void addMemoirKeepsWhatTheUserOwns_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("arguments");
        QTest::addColumn<bool>("sourceStays");
        QTest::newRow("temporary, three arguments") << "TempVideo" << 3 << false;
        QTest::newRow("temporary, removesrc true") << "TempVideo" << 4 << false;
        QTest::newRow("temporary, removesrc false") << "TempVideo" << 0 << true;
        QTest::newRow("user file, three arguments") << "user" << 3 << true;
        QTest::newRow("user file, removesrc true") << "user" << 4 << true;
    }

    void addMemoirKeepsWhatTheUserOwns()
    {
        QFETCH(QString, where);
        QFETCH(int, arguments);
        QFETCH(bool, sourceStays);
        const QString name = QUuid::createUuid().toString() + ".mp4";
        const QString source
            = where == "user" ? makeFile(m_user.filePath(name)) : tempCapture("TempVideo", name);

        KxMemoirModel model(nullptr, m_lesson);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy total(&model, &KxMemoirModel::totalCountChanged);
        // For the value 0 the comparison yields false, which is passed as removesrc.
        const long result = arguments == 3 ? model.addMemoir(source, 5, 60)
                                           : model.addMemoir(source, 5, 60, arguments == 4);
        QCOMPARE(result, 0L);
        QCOMPARE(QFileInfo::exists(source), sourceStays);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(total.count(), 1);
        // The first argument of the first signal is the new total, already counting the added
        // clip.
        QCOMPARE(total.first().first().toInt(), 1);
        const QString path = KxDirHelper::memoirDir(m_lesson) + name;
        QCOMPARE(model.index(0).data(KxMemoirModel::UrlRole).toString(), path);
        QCOMPARE(TestSupport::readFile(path), QByteArray("clip bytes"));
    }

    // A taken name gets the first free number: lesson.mp4 and lesson_1.mp4 exist, so the import
    // becomes lesson_2.mp4. The files in the way are on disk only, not in the model, so it is the
    // folder that decides. The JSON form must hold the new name, or the clip would not be found
    // after loading.
    void addMemoirOfATakenNameGetsAFreeName()
    {
        KxMemoirModel model(nullptr, m_lesson);
        const QString folder = KxDirHelper::memoirDir(m_lesson);
        makeFile(folder + "lesson.mp4", "earlier import");
        makeFile(folder + "lesson_1.mp4", "earlier import");
        const QString source = makeFile(m_user.filePath("lesson.mp4"), "new import");
        QCOMPARE(model.addMemoir(source, 0, 1), 0L);
        QVERIFY(QFileInfo::exists(source));
        QCOMPARE(model.filePath(0), folder + "lesson_2.mp4");
        QCOMPARE(TestSupport::readFile(folder + "lesson_2.mp4"), QByteArray("new import"));
        QCOMPARE(TestSupport::readFile(folder + "lesson.mp4"), QByteArray("earlier import"));
        QCOMPARE(model.ToJson().at(0).toObject().value("url").toString(), QString("lesson_2.mp4"));
        // A source that does not exist is refused with -1 and adds no row.
        QCOMPARE(model.addMemoir(m_user.filePath("gone.mp4"), 0, 1), -1L);
        QCOMPARE(model.rowCount(), 1);
    }

    // Outside the list getMemoir gives an empty string, not an empty object, so a caller has to
    // tell the two kinds of value apart.
    void getMemoirAndFilePathBounds()
    {
        KxMemoirModel model(nullptr, m_lesson);
        QCOMPARE(model.getMemoir(0), QVariant(QString()));
        QVERIFY(model.addMemoir(makeFile(m_user.filePath("a.mp4")), 7, 70, false) == 0);
        QVERIFY(model.addMemoir(makeFile(m_user.filePath("b.mp4")), 8, 80, false) == 0);
        QCOMPARE(model.getMemoir(-1), QVariant(QString()));
        QCOMPARE(model.getMemoir(2), QVariant(QString()));
        const QJsonObject first = model.getMemoir(0).toJsonObject();
        QCOMPARE(first.value("url").toString(), KxDirHelper::memoirDir(m_lesson) + "a.mp4");
        QCOMPARE(first.value("begintick").toInt(), 7);
        QCOMPARE(first.value("videolen").toInt(), 70);
        // This object uses the key videolen, while the list's JSON form uses videolength for the
        // same number. The two are not interchangeable.
        QVERIFY(!first.contains("videolength"));

        QSignalSpy total(&model, &KxMemoirModel::totalCountChanged);
        // Setting the total to the value it already has sends no signal. Lowering it to 1 does,
        // and afterwards filePath(1) is empty although two clips were added.
        model.setTotalCount(2);
        QCOMPARE(total.count(), 0);
        model.setTotalCount(1);
        QCOMPARE(total.count(), 1);
        QVERIFY(!model.filePath(0).isEmpty());
        QCOMPARE(model.filePath(1), QString());
        QCOMPARE(model.filePath(-1), QString());
    }

    // Unlike a first load, the second FromJson meets existing rows. It replaces them: two old
    // entries and one new one give a total of 1, not 3, and the old rows leave in a single removal
    // signal.
    void memoirJsonRoundTripAndClear()
    {
        const QJsonArray array { QJsonObject { { "url", "a.mp4" }, { "begintick", 1 }, { "videolength", 2 } },
            QJsonObject { { "url", "b.mp4" }, { "begintick", 3 }, { "videolength", 4 } } };
        KxMemoirModel model(nullptr, m_lesson);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.FromJson(array);
        QCOMPARE(model.totalCount(), 2);
        QCOMPARE(model.ToJson(), array);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.FromJson(QJsonArray { array.at(0) });
        QCOMPARE(removed.count(), 1);
        QCOMPARE(model.totalCount(), 1);
        model.Clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.totalCount(), 0);
    }

    // The installed answer stands in for the file dialog and records what it was asked.
    // getImportMemoir only returns the chosen path and adds no row, so the path need not exist;
    // adding the clip is a separate call to addMemoir.
    void importDialogAsksForVideos()
    {
        QString title, folder, filter;
        KxFileDialog::setAnswerForTesting([&](const QString& t, const QString& d, const QString& f) {
            title = t;
            folder = d;
            filter = f;
            return QString("/home/u/clip.mp4");
        });
        KxMemoirModel model(nullptr, m_lesson);
        QCOMPARE(model.getImportMemoir(), QString("/home/u/clip.mp4"));
        QCOMPARE(title, QString("请选择您要导入的视频"));
        QCOMPARE(folder, QString());
        QCOMPARE(filter, QString("Videos (*.mp4 *.avi *.flv)"));
        QCOMPARE(model.rowCount(), 0);
        // An empty answer, as from a dialog with nothing chosen, is passed on as an empty string.
        KxFileDialog::setAnswerForTesting(
            [](const QString&, const QString&, const QString&) { return QString(); });
        QCOMPARE(model.getImportMemoir(), QString());
    }
};

QTEST_GUILESS_MAIN(TestKxClipLists)
#include "tst_kxcliplists.moc"
