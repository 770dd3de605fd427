/*
 * Exercises the helper that saves a board item, its handwriting text and its video, audio and text
 * lists, as one JSON file per item, and loads it again from a small reference of name and path.
 * The write functions check the file content, the rewriting of an item and the reference returned.
 * The read functions pass in text and lists that already hold something, so both a replacement and
 * an unwanted change are visible. Errors are observed through the log, from a mark set just before
 * the call.
 */
#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/logreader.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxboarddataserializationhelper.h"
#include "evaluation/kxtextmutidatanotesmodel.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {
// A complete board file whose content differs from what the tests put in their lists, so loading
// it would show. Its first 20 bytes end inside the noteData string: 13 bytes lead up to the text,
// and the cut falls within its third character, which makes it the truncated fixture too.
const QByteArray boardFile
    = R"({"noteData":"从文件","videoData":[{"url":"v.mp4"}],"audioData":[],"textData":[]})";

// An item's three lists, filled with one entry each so that a change shows.
struct Lists {
    // The last constructor argument tells the two clip lists apart, 0 for video and 1 for audio.
    // The clips are entries by name only; no media file is created for them.
    explicit Lists(const QUuid& lesson)
        : video(nullptr, lesson, 0)
        , audio(nullptr, lesson, 1)
        , text(nullptr)
    {
        video.FromJson(QJsonArray { QJsonObject { { "url", "a.mp4" }, { "begintick", 3 } } });
        audio.FromJson(QJsonArray { QJsonObject { { "url", "b.mp4" } } });
        text.createTextGuid();
    }
    // Joins the three lists into one text, so a single comparison covers everything they
    // serialize. The outer array is needed because a JSON document takes an array or an object at
    // its top.
    QString state() const
    {
        return QString::fromUtf8(
            QJsonDocument(QJsonArray { video.ToJson(), audio.ToJson(), text.ToJson() }).toJson());
    }
    KxAVRecordModel video;
    KxAVRecordModel audio;
    KxTextMutidataNotesModel text;
};
} // namespace

class TestKxBoardData : public QObject {
    Q_OBJECT
private:
    QUuid m_lesson;

private slots:
    // Runs before every test function and every data row. The new lesson id keeps the files of one
    // row out of the folders of the next, which the count of files in roundTripAndRewrite relies
    // on.
    void init()
    {
        KxAccountDetails::instance()->setAccountId(8);
        m_lesson = QUuid::createUuid();
    }

    // A null list leaves its key out of the file altogether instead of writing an empty array.
    // Reading such a file back empties the lists passed in: each goes from one entry to none, so
    // an absent key counts as an empty list.
    void nullListsWriteNoteDataOnly()
    {
        const QUuid item = QUuid::createUuid();
        const QJsonObject reference
            = KXBoardDataSerializationHelper::toJson(m_lesson, item, "笔迹", nullptr, nullptr, nullptr);
        QCOMPARE(reference, QJsonObject({ { "name", item.toString() + ".json" }, { "path", "mutidata" } }));
        const QByteArray written
            = TestSupport::readFile(KxDirHelper::mutidataDir(m_lesson) + item.toString() + ".json");
        QCOMPARE(written, QByteArray(R"({"noteData":"笔迹"})"));

        Lists lists(m_lesson);
        QString text = "before";
        KXBoardDataSerializationHelper::fromJson(
            m_lesson, reference, &text, &lists.video, &lists.audio, &lists.text);
        QCOMPARE(text, QString("笔迹"));
        QCOMPARE(lists.video.rowCount(), 0);
        QCOMPARE(lists.audio.rowCount(), 0);
        QCOMPARE(lists.text.rowCount(), 0);
    }

    // Saving the same item id twice must leave one file holding the second state. The video list
    // is cleared in between, so a clip surviving from the first save would show up in the
    // comparison.
    void roundTripAndRewrite()
    {
        const QUuid item = QUuid::createUuid();
        Lists first(m_lesson);
        KXBoardDataSerializationHelper::toJson(
            m_lesson, item, "one", &first.video, &first.audio, &first.text);
        first.video.Clear();
        const QJsonObject reference = KXBoardDataSerializationHelper::toJson(
            m_lesson, item, "two", &first.video, &first.audio, &first.text);
        QCOMPARE(QDir(KxDirHelper::mutidataDir(m_lesson)).entryList(QDir::Files).size(), 1);

        // This set starts with entries of its own, so it equals the saved one only if loading
        // replaces the entries and does not append to them.
        Lists read(m_lesson);
        QString text;
        KXBoardDataSerializationHelper::fromJson(
            m_lesson, reference, &text, &read.video, &read.audio, &read.text);
        QCOMPARE(text, QString("two"));
        QCOMPARE(read.state(), first.state());
        QCOMPARE(read.text.ToJson(), first.text.ToJson());
    }

    // The caller gets the same reference whether or not the save succeeded; only the log tells the
    // two cases apart.
    void failedWriteStillGivesTheReference()
    {
        const QUuid item = QUuid::createUuid();
        // A folder where the file belongs: the save cannot replace it.
        QVERIFY(QDir().mkpath(KxDirHelper::mutidataDir(m_lesson) + item.toString() + ".json"));
        const LogReader::Mark mark;
        const QJsonObject reference
            = KXBoardDataSerializationHelper::toJson(m_lesson, item, "x", nullptr, nullptr, nullptr);
        QCOMPARE(mark.since(),
            QStringList { "KXBoardDataSerializationHelper::toJson, 保存白板笔迹JSON文件失败." });
        QCOMPARE(reference.value("name").toString(), item.toString() + ".json");
        QCOMPARE(reference.value("path").toString(), QString("mutidata"));
    }

    // Only the message for the missing file carries the path, in place of %1. An array is valid
    // JSON but has the wrong top-level type, and gives the same message as JSON that does not
    // parse.
    void readFailuresChangeNothing_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << "missing"
                                      << "媒体数据文件不存在:%1";
        QTest::newRow("array content") << "array"
                                       << "json指标文件解析出错";
        QTest::newRow("truncated JSON") << "truncated"
                                        << "json指标文件解析出错";
        QTest::newRow("a folder in its place") << "folder"
                                               << "打开文件失败";
    }

    void readFailuresChangeNothing()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, message);
        const QString name = QUuid::createUuid().toString() + ".json";
        const QString path = KxDirHelper::mutidataDir(m_lesson) + name;
        // The fixture "missing" matches no branch, so nothing is created at the path.
        if (fixture == "array")
            QVERIFY(TestSupport::writeFile(path, "[1,2]"));
        else if (fixture == "truncated")
            QVERIFY(TestSupport::writeFile(path, boardFile.left(20)));
        else if (fixture == "folder")
            QVERIFY(QDir().mkpath(path));

        Lists lists(m_lesson);
        const QString before = lists.state();
        QString text = "unchanged";
        const LogReader::Mark mark;
        KXBoardDataSerializationHelper::fromJson(m_lesson,
            QJsonObject { { "name", name }, { "path", "mutidata" } }, &text, &lists.video, &lists.audio,
            &lists.text);
        QCOMPARE(mark.since(),
            QStringList {
                "KXBoardDataSerializationHelper::fromJson, " + message.arg(QDir::toNativeSeparators(path)) });
        QCOMPARE(text, QString("unchanged"));
        QCOMPARE(lists.state(), before);
    }

    // Each row spoils the path, the name or both. VICTIM and VICTIMDIR are placeholders for
    // absolute locations, which are known only at run time and filled in by the test function.
    void hostileReferenceIsRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("climbing name") << "mutidata"
                                       << "../../../victim.json";
        QTest::newRow("absolute name") << "mutidata"
                                       << "VICTIM";
        QTest::newRow("parent as name") << "mutidata"
                                        << "..";
        QTest::newRow("climbing path") << "../.."
                                       << "victim.json";
        QTest::newRow("absolute path") << "VICTIMDIR"
                                       << "victim.json";
        QTest::newRow("other folder") << "image"
                                      << "victim.json";
        QTest::newRow("backslash name") << "mutidata"
                                        << "..\\victim.json";
        QTest::newRow("drive letter") << "mutidata"
                                      << "C:victim.json";
        QTest::newRow("empty") << ""
                               << "";
    }

    void hostileReferenceIsRefused()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        // Readable board files outside the board data folder, where the names aim.
        const QString victimDir = KxDirHelper::dataDir();
        // All three files are valid board files, so a reference that was followed would load them
        // and change the text and the lists. With unreadable targets the test would pass even if
        // the reference were accepted.
        QVERIFY(TestSupport::writeFile(victimDir + "/victim.json", boardFile));
        QVERIFY(TestSupport::writeFile(KxDirHelper::recordDir(m_lesson) + "image/victim.json", boardFile));
        QVERIFY(TestSupport::writeFile(KxDirHelper::courseDir(m_lesson) + "../victim.json", boardFile));
        // The replacement is case-sensitive, so the lower-case "victim.json" in the other rows
        // stays as it is.
        path.replace("VICTIMDIR", victimDir);
        name.replace("VICTIM", victimDir + "/victim.json");

        Lists lists(m_lesson);
        const QString before = lists.state();
        QString text = "unchanged";
        const LogReader::Mark mark;
        KXBoardDataSerializationHelper::fromJson(m_lesson, QJsonObject { { "name", name }, { "path", path } },
            &text, &lists.video, &lists.audio, &lists.text);
        QCOMPARE(text, QString("unchanged"));
        QCOMPARE(lists.state(), before);
        // One message per refused reference. Only its beginning is compared, so the wording after
        // the function name is left open.
        QCOMPARE(mark.since().size(), 1);
        QVERIFY(mark.since().first().startsWith("KXBoardDataSerializationHelper::fromJson, "));
    }
};

QTEST_GUILESS_MAIN(TestKxBoardData)
#include "tst_kxboarddata.moc"
