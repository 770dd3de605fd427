/*
 * Exports evaluations assembled in temporary folders and checks the return code, the exact list of
 * files and folders written, and sample contents. A nested fixture owns the clip lists, courseware
 * pages and records and points an exporter Sources at them, so a test sets the record name, adds
 * pieces and then calls exportTo on a second temporary folder. The codes met here are 0 for an
 * export, -1 when nothing counted as one, -2 for a folder that cannot be made and -3 for a listed
 * clip whose file is gone. One test goes through the evaluation model instead, and the last feeds
 * names straight to safeName.
 */
#include "core/kxdirhelper.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxcourseware.h"
#include "evaluation/kxcoursewaremodel.h"
#include "evaluation/kxcoursewarepage.h"
#include "evaluation/kxevaluationexporter.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxmemoirmodel.h"
#include "evaluation/kxoverallevaluationmodel.h"
#include "evaluation/kxrecord.h"
#include "lessons/kxevaluationattribute.h"
#include "support/testsupport.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Exporting an evaluation's recordings, clips and pictures: the names, the folders and the codes,
// from real clip lists and courseware pages of a lesson.
class TestKxEvaluationExporter : public QObject {
    Q_OBJECT
private:
    // One evaluation's pieces, made from files in a folder of their own.
    struct Evaluation {
        // The same id goes to the models and to sources, so pictures, clips and pages belong to
        // one lesson. sources keeps addresses of this object's own members and is valid only while
        // the Evaluation lives. recordName is left for the test to set.
        explicit Evaluation(const QUuid& id)
            : memoirs(nullptr, id)
            , coursewares(id, nullptr)
            , overall(id, nullptr)
        {
            sources.courseId = id;
            sources.memoirs = &memoirs;
            sources.coursewares = &coursewares;
            sources.overall = &overall;
        }
        // records owns the objects, and sources.records lists the same pointers for the exporter.
        // The body runs before the members are destroyed, so the records go first, then the
        // models, then the temporary folder.
        ~Evaluation() { qDeleteAll(records); }

        QString incoming(const QString& name, const QByteArray& content)
        {
            const QString path = in.path() + "/" + name;
            TestSupport::writeFile(path, content);
            return path;
        }
        // The tick is in seconds and leads the exported name, followed by type and subject: 61, 提问
        // and 古诗 give 1分1秒提问古诗. The record has to stand in both lists, one for deletion and one
        // for the export.
        KXRecord* addRecord(int tick, const QString& type, const QString& subject)
        {
            auto* record = new KXRecord(sources.courseId);
            record->setTimeTick(tick);
            record->activity().setType(type);
            record->setSubject(subject);
            records.append(record);
            sources.records.append(record);
            return record;
        }
        // A picture in the lesson's image folder.
        void picture(const QString& name)
        {
            // The content is the file's own name, so a copied picture still tells which source it
            // came from after the export has renamed it.
            TestSupport::writeFile(KxDirHelper::imageDir(sources.courseId) + name, name.toUtf8());
        }
        // Each call makes a new slide folder with a single slide, so it adds one courseware with
        // one page. The first call uses slides1, the second slides2, and the exported names count
        // along: 课件1_第1页, 课件2_第1页. last() is the courseware just added, and first() needs the
        // slide to be on disk before addCourseware reads the folder.
        KXCoursewarePage* addCoursewarePage()
        {
            const QString slides = in.path() + "/slides" + QString::number(++slideFolders);
            TestSupport::writeFile(slides + "/1.JPG", "slide");
            coursewares.addCourseware(QUrl::fromLocalFile(slides + ".pptx"), QUrl::fromLocalFile(slides));
            return qobject_cast<KXCoursewarePage*>(coursewares.coursewareList().last()->pages().first());
        }

        // Declared first and therefore destroyed last: the folder outlives the models that were
        // given files from it.
        QTemporaryDir in;
        KxMemoirModel memoirs;
        KXCoursewareModel coursewares;
        KXOverallEvaluationModel overall;
        QList<KXRecord*> records;
        KxEvaluationExporter::Sources sources;
        int slideFolders = 0;
    };

    // Builds board data by hand: for p1.jpg it gives a count of 1 and one item whose u is p1.jpg,
    // and for an empty list a count of 0 and no items. Names go in unescaped, so a quote or a
    // backslash in one would break the JSON.
    static QString pictures(const QStringList& names)
    {
        QStringList items;
        for (const QString& name : names)
            items.append(QString("{\"u\":\"%1\",\"x\":1}").arg(name));
        return QString("{\"picturedata\":{\"count\":%1,\"items\":[%2]},\"text\":\"\"}")
            .arg(names.size())
            .arg(items.join(','));
    }

    // Every file and folder below `root`, relative, sorted; folders end in "/".
    static QStringList tree(const QString& root)
    {
        QStringList out;
        // Hidden entries are listed too, so a leftover dot file would show up as a difference.
        QDirIterator it(
            root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            out.append(QDir(root).relativeFilePath(it.filePath()) + (it.fileInfo().isDir() ? "/" : ""));
        }
        // The iterator promises no order, so the list is sorted before it is compared. A folder
        // comes before its contents, because its entry is a prefix of theirs.
        out.sort();
        return out;
    }

private slots:
    // One evaluation with every kind of piece, compared with the complete tree: a file too many
    // fails as surely as one missing.
    void goldenTree()
    {
        Evaluation evaluation(QUuid::createUuid());
        // The slash and the colon each become a space and the outer spaces are trimmed, which
        // gives the folder 语文 第1 课.
        evaluation.sources.recordName = " 语文/第1:课 ";
        // Two recordings are numbered _1 and _2 in the order they were added, each with its own
        // extension. A single recording gets no number, as the codes rows show.
        QCOMPARE(
            evaluation.memoirs.addMemoir(evaluation.incoming("lesson-a.mp4", "recording A"), 0, 10, false),
            0L);
        QCOMPARE(
            evaluation.memoirs.addMemoir(evaluation.incoming("lesson-b.mov", "recording B"), 10, 10, false),
            0L);

        // 125 seconds are 2 minutes and 5 seconds, so the one video becomes 2分5秒讲授视频.mp4, without
        // a number.
        KXRecord* lecture = evaluation.addRecord(125, "讲授", "");
        QCOMPARE(
            lecture->videoRecord()->addAVRecord(evaluation.incoming("v.mp4", "video"), 0, 1, 0, 0, 0), 0L);

        // The star in the subject leaves no trace, not even a space before the suffix:
        // 1分1秒提问古诗音频_1.aac. Pictures and audio clips are numbered separately, each from 1.
        KXRecord* question = evaluation.addRecord(61, "提问", "古诗*");
        evaluation.picture("p1.jpg");
        evaluation.picture("p2.png");
        question->setMutidata(pictures({ "p1.jpg", "p2.png" }));
        QCOMPARE(
            question->audioRecord()->addAVRecord(evaluation.incoming("a1.aac", "audio 1"), 0, 1, 0, 0, 0),
            0L);
        QCOMPARE(
            question->audioRecord()->addAVRecord(evaluation.incoming("a2.aac", "audio 2"), 0, 1, 0, 0, 0),
            0L);

        // Board data saying it holds no pictures, and a picture name that tries to leave the
        // lesson's image folder.
        evaluation.addRecord(0, "讨论", "")->setMutidata(pictures({}));
        TestSupport::writeFile(evaluation.in.path() + "/secret.jpg", "secret");
        // The name resolves to the file written just above. Were it followed, a picture named
        // after 0分3秒练习 would appear in 笔记本, and the expected tree has none.
        evaluation.addRecord(3, "练习", "")
            ->setMutidata(pictures({ evaluation.in.path() + "/../"
                + QFileInfo(evaluation.in.path()).fileName() + "/secret.jpg" }));

        KXCoursewarePage* first = evaluation.addCoursewarePage();
        first->setBoardData(pictures({ "p1.jpg" }));
        QCOMPARE(
            first->videoRecord()->addAVRecord(evaluation.incoming("page.mp4", "page video"), 0, 1, 0, 0, 0),
            0L);
        // The page's file is the board picture and not the slide, so it takes the picture's
        // extension: 课件2_第1页.png, with the content checked at the end of this test.
        evaluation.addCoursewarePage()->setBoardData(pictures({ "p2.png" }));

        QTemporaryDir out;
        QCOMPARE(KxEvaluationExporter::exportTo(out.path(), evaluation.sources), 0);
        QCOMPARE(tree(out.path()),
            QStringList({ "语文 第1 课/", "语文 第1 课/实录_1.mp4", "语文 第1 课/实录_2.mov",
                "语文 第1 课/笔记本/", "语文 第1 课/笔记本/1分1秒提问古诗_1.jpg",
                "语文 第1 课/笔记本/1分1秒提问古诗_2.png", "语文 第1 课/笔记本/1分1秒提问古诗音频_1.aac",
                "语文 第1 课/笔记本/1分1秒提问古诗音频_2.aac", "语文 第1 课/笔记本/2分5秒讲授视频.mp4",
                "语文 第1 课/课件/", "语文 第1 课/课件/课件1_第1页.jpg",
                "语文 第1 课/课件/课件1_第1页视频.mp4", "语文 第1 课/课件/课件2_第1页.png" }));
        const QString top = out.path() + "/语文 第1 课/";
        QCOMPARE(TestSupport::readFile(top + "实录_1.mp4"), QByteArray("recording A"));
        QCOMPARE(TestSupport::readFile(top + "笔记本/1分1秒提问古诗音频_2.aac"), QByteArray("audio 2"));
        QCOMPARE(TestSupport::readFile(top + "课件/课件2_第1页.png"), QByteArray("p2.png"));
    }

    // Each row pairs a small evaluation with its code and the tree it leaves. The code and the
    // tree are separate results: -1 can leave an empty folder or copied files.
    void codes_data()
    {
        QTest::addColumn<QString>("recordName");
        QTest::addColumn<int>("recordings");
        QTest::addColumn<bool>("recordPictures"); // a record names a picture that is not there
        QTest::addColumn<bool>("pagePictures");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("tree");

        // The test adds a bare record in every row, so this row shows that a record without clips
        // or pictures does not count, and that the folder for 课 does not stay behind.
        QTest::newRow("nothing") << "课" << 0 << false << false << -1 << QStringList();
        QTest::newRow("one recording")
            << "课" << 1 << false << false << 0 << QStringList { "课/", "课/实录.mp4" };
        // Taking up a record's pictures counts even when no file could be copied.
        QTest::newRow("record pictures taken up")
            << "课" << 0 << true << false << 0 << QStringList { "课/", "课/笔记本/" };
        // Page pictures alone make no export, yet they are copied, so the folders stay.
        QTest::newRow("page pictures only") << "课" << 0 << false << true << -1
                                            << QStringList { "课/", "课/课件/", "课/课件/课件1_第1页.jpg" };
        // The export folder is then the chosen folder itself, which is never removed.
        QTest::newRow("name of unsafe characters only")
            << "/:*?\"<>|\\" << 0 << false << false << -1 << QStringList();
        // The name comes out empty, so the recording lands directly in the chosen folder.
        QTest::newRow("unsafe name, one recording")
            << "?" << 1 << false << false << 0 << QStringList { "实录.mp4" };
    }

    void codes()
    {
        QFETCH(QString, recordName);
        QFETCH(int, recordings);
        QFETCH(bool, recordPictures);
        QFETCH(bool, pagePictures);
        QFETCH(int, code);
        // This local hides the static function of the same name, which is why the function is
        // called through this-> below.
        QFETCH(QStringList, tree);

        Evaluation evaluation(QUuid::createUuid());
        evaluation.sources.recordName = recordName;
        for (int i = 0; i < recordings; ++i)
            evaluation.memoirs.addMemoir(evaluation.incoming(QString("r%1.mp4").arg(i), "r"), 0, 1, false);
        evaluation.addRecord(5, "讲授", "");
        if (recordPictures)
            evaluation.addRecord(6, "提问", "")->setMutidata(pictures({ "missing.jpg" }));
        if (pagePictures) {
            evaluation.picture("p.jpg");
            evaluation.addCoursewarePage()->setBoardData(pictures({ "p.jpg" }));
        }

        QTemporaryDir out;
        QCOMPARE(KxEvaluationExporter::exportTo(out.path(), evaluation.sources), code);
        QCOMPARE(this->tree(out.path()), tree);
        // The chosen folder has to survive even the rows that end in -1 and clear away what they
        // made.
        QVERIFY(QFileInfo(out.path()).isDir());
    }

    // A plain file stands where the parent folder should be, so 课 cannot be created below it. The
    // export answers -2 and leaves the file as it was.
    void folderThatCannotBeMade()
    {
        QTemporaryDir out;
        QVERIFY(TestSupport::writeFile(out.path() + "/file", "a file, not a folder"));
        Evaluation evaluation(QUuid::createUuid());
        evaluation.sources.recordName = "课";
        evaluation.memoirs.addMemoir(evaluation.incoming("r.mp4", "r"), 0, 1, false);
        QCOMPARE(KxEvaluationExporter::exportTo(out.path() + "/file", evaluation.sources), -2);
        QCOMPARE(TestSupport::readFile(out.path() + "/file"), QByteArray("a file, not a folder"));
    }

    // The export goes into a folder that already holds a file of the same name. The old content
    // stays, and the result is still 0.
    void existingFilesStay()
    {
        QTemporaryDir out;
        QVERIFY(TestSupport::writeFile(out.path() + "/课/实录.mp4", "the user's own"));
        // This evaluation has no records, so nothing is exported to 笔记本. Clearing away unused
        // folders must spare one that holds somebody's file.
        QVERIFY(TestSupport::writeFile(out.path() + "/课/笔记本/keep.txt", "x"));
        Evaluation evaluation(QUuid::createUuid());
        evaluation.sources.recordName = "课";
        evaluation.memoirs.addMemoir(evaluation.incoming("r.mp4", "new"), 0, 1, false);
        QCOMPARE(KxEvaluationExporter::exportTo(out.path(), evaluation.sources), 0);
        QCOMPARE(TestSupport::readFile(out.path() + "/课/实录.mp4"), QByteArray("the user's own"));
        QVERIFY(QFileInfo::exists(out.path() + "/课/笔记本/keep.txt"));
    }

    // Every clip under a name of its own: two marks of one second with one activity, and the
    // lesson as a whole's clips.
    void everyClipUnderItsOwnName()
    {
        Evaluation evaluation(QUuid::createUuid());
        evaluation.sources.recordName = "课";
        // Both records are at 61 seconds with the same type, so both clips ask for 1分1秒讲授视频.mp4.
        // The first keeps the plain name and the second gets _1, unlike two clips of one record,
        // which are numbered from the first on.
        for (const char* clip : { "first", "second" }) {
            KXRecord* record = evaluation.addRecord(61, "讲授", "");
            QCOMPARE(record->videoRecord()->addAVRecord(
                         evaluation.incoming(QString(clip) + ".mp4", clip), 0, 1, 0, 0, 0),
                0L);
        }
        QCOMPARE(evaluation.overall.videoRecord()->addAVRecord(
                     evaluation.incoming("whole.mp4", "whole"), 0, 1, 0, 0, 0),
            0L);
        QTemporaryDir out;
        QString failure;
        QCOMPARE(KxEvaluationExporter::exportTo(out.path(), evaluation.sources, &failure), 0);
        QCOMPARE(failure, QString());
        QCOMPARE(tree(out.path()),
            QStringList({ "课/", "课/整节课/", "课/整节课/整节课视频.mp4", "课/笔记本/",
                "课/笔记本/1分1秒讲授视频.mp4", "课/笔记本/1分1秒讲授视频_1.mp4" }));
        QCOMPARE(TestSupport::readFile(out.path() + "/课/笔记本/1分1秒讲授视频.mp4"), QByteArray("first"));
        QCOMPARE(TestSupport::readFile(out.path() + "/课/笔记本/1分1秒讲授视频_1.mp4"), QByteArray("second"));
        QCOMPARE(TestSupport::readFile(out.path() + "/课/整节课/整节课视频.mp4"), QByteArray("whole"));
    }

    // A listed clip whose file is gone is no success: the words name it.
    void aMissingClipIsTold()
    {
        Evaluation evaluation(QUuid::createUuid());
        evaluation.sources.recordName = "课";
        KXRecord* record = evaluation.addRecord(5, "讲授", "");
        QCOMPARE(record->videoRecord()->addAVRecord(evaluation.incoming("v.mp4", "v"), 0, 1, 0, 0, 0), 0L);
        // The file removed is the one the clip list points to, which need not be the path that was
        // handed to addAVRecord.
        QVERIFY(QFile::remove(record->videoRecord()->filePath(0)));
        QTemporaryDir out;
        QString failure;
        QCOMPARE(KxEvaluationExporter::exportTo(out.path(), evaluation.sources, &failure), -3);
        // Minutes are written even when they are zero, so a tick of 5 reads 0分5秒.
        QVERIFY2(failure.contains("0分5秒讲授视频.mp4") && failure.contains("找不到"), qPrintable(failure));
    }

    // The model hands its own record name, imported clips, records and pages to the export.
    void modelExportsItsEvaluation()
    {
        const QUuid id = QUuid::createUuid();
        KXEvaluationModel model(id, 7);
        model.evaluationAttribute()->setName("春晓:一");
        QTemporaryDir in;
        QVERIFY(TestSupport::writeFile(in.path() + "/r.mp4", "recording"));
        QCOMPARE(model.memoirModel()->addMemoir(in.path() + "/r.mp4", 0, 1, false), 0L);
        // The tick is set before add, because the new record takes the current tick: 65 seconds
        // give 1分5秒 in the exported name.
        model.setTickCount(65);
        model.add();
        model.recordAt(0)->activity().setType("讲授");
        QVERIFY(TestSupport::writeFile(in.path() + "/v.mp4", "video"));
        QCOMPARE(model.recordAt(0)->videoRecord()->addAVRecord(in.path() + "/v.mp4", 0, 1, 0, 0, 0), 0L);

        QTemporaryDir out;
        QCOMPARE(model.exportVideoAndImage(out.path()), 0);
        QCOMPARE(tree(out.path()),
            QStringList(
                { "春晓 一/", "春晓 一/实录.mp4", "春晓 一/笔记本/", "春晓 一/笔记本/1分5秒讲授视频.mp4" }));
    }

    void safeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("slash and colon") << "a/b:c"
                                         << "a b c";
        // Nine unsafe characters become nine spaces: they are replaced one for one, and runs are
        // not drawn together.
        QTest::newRow("every unsafe character") << "x/:*?\"<>|\\y"
                                                << "x         y";
        // The star turns into a space first and the trimming follows. In the other order a space
        // would be left at the end.
        QTest::newRow("trimmed") << "  课 *"
                                 << "课";
        QTest::newRow("only unsafe") << "?*"
                                     << "";
    }

    void safeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(KxEvaluationExporter::safeName(name), safe);
    }
};

// Starts a QCoreApplication without a GUI, so nothing tested here may need a window or a screen.
// The moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestKxEvaluationExporter)
#include "tst_kxevaluationexporter.moc"
