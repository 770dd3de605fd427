/*
 * Uploads lessons to an embedded cloud simulator and checks every stage: registering the lesson,
 * zipping its folders, sending the archives and registering their file ids. A test prepares files
 * and scripted answers, calls upload, waits for the end, and then compares the lesson's words, the
 * received requests and the account's tables. The lesson carries two words that must not be
 * confused: uploadStatus goes from uploading to the outcome, while uploadState also passes through
 * "kDontNeedUpload" and later shows downloads. The simulator is shared by all tests, so each
 * starts with a fresh account and cleared requests, and scripted answers are consumed by the
 * requests they name.
 */
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxcoursesaver.h"
#include "lessons/transferfixture.h"
#include "packwell/ziptools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

#include <csignal>
#include <sys/resource.h>

namespace {
// The lessons open their evaluations and archive their records through it.
const KxLessonEvaluationsProvider g_evaluations;
} // namespace

using namespace LessonFixture;
using namespace TransferFixture;

namespace {
const QString kUploading = QStringLiteral("kUploading");
const QString kSuccess = QStringLiteral("kUploadSuccess");
const QString kFailed = QStringLiteral("kUploadFailed");
// This word appears as a status only; uploadState reports the same end as kUploadFailed.
const QString kNameRepeat = QStringLiteral("kUploadNameRepeat");

// Each spec is "path=content", split at the first equals sign. "data.json={}" gives the content
// "{}", "empty.txt=" an empty file, and further equals signs stay in the content.
QMap<QString, QByteArray> files(const QStringList& specs)
{
    QMap<QString, QByteArray> out;
    for (const QString& spec : specs)
        out.insert(spec.section('=', 0, 0), spec.section('=', 1).toUtf8());
    return out;
}
} // namespace

// Registering a lesson in the cloud and uploading its archives, against the embedded emulator,
// the transfer library, packwell and worker tasks.
class TestKxCourseUpload : public QObject {
    Q_OBJECT
    cloudsim::CloudSim sim;
    int account = 0;

    // The names are in the order in which the simulator received them since the last
    // clearRequests, so comparing the list also checks the order of sending.
    QStringList uploadedNames() const
    {
        QStringList names;
        for (const auto& request : sim.requests("files", "Upload"))
            names << request.inputs.value("name").toString();
        return names;
    }
    // The word the home page's lesson row shows where the lesson stands.
    QString rowWord(KxCourseDetails* lesson)
    {
        // The engine is new for each call, so no earlier row or cached type affects the word. The
        // row is declared last and therefore destroyed before its component and engine.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The row needs a homePage to bind to; this stub has just enough of one. The URL given
        // with the text lies in the home folder, so it resolves like the real files there.
        component.setData("import QtQuick 2.15\n"
                          "import \""
                + QUrl::fromLocalFile(TestSupport::sourceDir() + "/platform/qmlui/home").toString().toUtf8()
                + "\"\n"
                  "LessonRow { homePage: QtObject { property QtObject noLesson: QtObject {} } }\n",
            QUrl::fromLocalFile(TestSupport::sourceDir() + "/platform/qmlui/home/test.qml"));
        // Creation is split so that the course can be set before the component completes, and the
        // row does not come up without a lesson.
        std::unique_ptr<QObject> row(component.beginCreate(engine.rootContext()));
        if (!row) {
            qWarning() << component.errors();
            return QString();
        }
        row->setProperty("course", QVariant::fromValue(static_cast<QObject*>(lesson)));
        component.completeCreate();
        auto* label = row->findChild<QObject*>("uploadState");
        // An empty word stands for any failure to build the row and matches neither of the words
        // the tests expect.
        return label ? label->property("text").toString() : QString();
    }
    // Uploads the lesson and waits for the end.
    bool uploadAndWait(KxCourseDetails* lesson)
    {
        lesson->upload();
        return waitForTransferEnd(lesson);
    }

private slots:
    void initTestCase()
    {
        useShippedTemplate();
        QVERIFY(connectTo(sim));
    }
    void init()
    {
        account = freshAccount();
        QVERIFY(signIn(sim, account));
        // The sign-in's requests are dropped so that tests can count their own.
        sim.clearRequests();
    }
    void cleanupTestCase() { disconnect(); }

    // How the cloud's answer to the lesson's registration ends the upload.
    void registration_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("status");
        // The lesson's flag after the upload: true while the cloud is not known to hold it.
        QTest::addColumn<bool>("onlyInHere");
        // Whether any archive was sent, which also decides whether the zipping step was entered.
        QTest::addColumn<bool>("sent");
        QTest::newRow("add: name repeated") << "sameName" << kNameRepeat << true << false;
        QTest::newRow("add: cloud unreachable") << "drop" << kFailed << true << false;
        QTest::newRow("add: accepted") << "new" << kSuccess << false << true;
        QTest::newRow("update: accepted") << "registered" << kSuccess << false << true;
        // The lesson believes it is registered, so an Update goes out. The cloud's refusal does
        // not turn it back into a lesson that is only here.
        QTest::newRow("update: unknown to the cloud") << "unknown" << kFailed << false << false;
        QTest::newRow("update: another account's lesson in the cloud")
            << "otherAccount" << kFailed << false << false;
        // Refused on this side: no request is sent at all.
        QTest::newRow("another account's lesson here") << "notPrivate" << kFailed << true << false;
    }
    void registration()
    {
        QFETCH(QString, setup);
        QFETCH(QString, status);
        QFETCH(bool, onlyInHere);
        QFETCH(bool, sent);
        const auto material = files({ "spec.json={\"a\":1}", "slides/1.png=png" });
        auto lesson = lessonWithFiles("注册" + setup, material, files({ "data.json={}" }));
        if (setup == "sameName") {
            // The first lesson takes the name in the cloud, so the tested lesson's add, with the
            // same name but another id, is refused.
            auto first = lessonWithFiles("注册" + setup, material, {});
            QVERIFY(uploadAndWait(first.data()));
            QCOMPARE(first->uploadStatus(), kSuccess);
        } else if (setup == "drop") {
            // Two drops are needed because a lost add is sent once more; with one, the resend
            // would succeed.
            sim.scriptNext("course", "Add", cloudsim::ScriptedAnswer::dropConnection(), 2);
        } else if (setup == "registered") {
            // The first upload registers the lesson, so the one tested below is an update.
            QVERIFY(uploadAndWait(lesson.data()));
            QCOMPARE(lesson->uploadStatus(), kSuccess);
        } else if (setup == "unknown") {
            lesson->setOnlyInHere(false);
        } else if (setup == "otherAccount") {
            const int me = account;
            // Another account registers a lesson, then the first signs in again and its lesson
            // takes over that id, marked as registered. The update therefore names a lesson that
            // belongs to someone else.
            QVERIFY(signIn(sim, freshAccount()));
            auto theirs = lessonWithFiles("别人的课", material, {});
            QVERIFY(uploadAndWait(theirs.data()));
            QCOMPARE(theirs->uploadStatus(), kSuccess);
            QVERIFY(signIn(sim, me));
            lesson->setId(theirs->id());
            lesson->setOnlyInHere(false);
        } else if (setup == "notPrivate") {
            lesson->setIsPrivate(false);
        }
        // The setup may have uploaded lessons itself; only the upload below is to be counted.
        sim.clearRequests();
        // The spies are created after the setup for the same reason: an earlier upload's signals
        // would spoil the exact lists below.
        QSignalSpy states(lesson.data(), &KxCourseDetails::uploadStateChanged);
        QSignalSpy statuses(lesson.data(), &KxCourseDetails::uploadStatusChanged);
        LogReader::Mark mark;

        QVERIFY(uploadAndWait(lesson.data()));
        QCOMPARE(lesson->uploadStatus(), status);
        // The status tells a repeated name from other failures, the state does not: for
        // kUploadNameRepeat it is kUploadFailed.
        QCOMPARE(lesson->uploadState(), status == kSuccess ? kSuccess : kFailed);
        QCOMPARE(lesson->onlyInHere(), onlyInHere);
        // A lesson of another account is turned away before anything starts, so for it the absence
        // of requests is checked instead of the status sequence and the saved flag.
        if (setup != "notPrivate") {
            QCOMPARE(strings(statuses), QStringList({ kUploading, status }));
            // The flag is read from the table as well, since a value held in memory alone would be
            // lost at a restart.
            const auto row = rows(account,
                QString("SELECT OnlyInHere FROM KxCourse WHERE Id = '%1'").arg(lesson->id().toString()));
            QCOMPARE(row.size(), 1);
            QCOMPARE(row.first().value("OnlyInHere").toInt() != 0, onlyInHere);
        } else {
            QVERIFY(sim.requests("course", "Add").isEmpty() && sim.requests("course", "Update").isEmpty());
        }
        // An accepted add passes through this word before the archives are sent, so the state
        // changes more often than the status.
        if (setup == "new")
            QVERIFY(strings(states).contains("kDontNeedUpload"));
        // The last signal must carry the value the getter returns, or a page following the signals
        // would show something else.
        QCOMPARE(strings(states).last(), lesson->uploadState());
        // Nothing is zipped unless the cloud accepted the lesson.
        QCOMPARE(!uploadedNames().isEmpty(), sent);
        QCOMPARE(!mark.since().filter("KxCourseDetails::HandleUpload, entry").isEmpty(), sent);
        QCOMPARE(QFile::exists(materialArchive(lesson->id())), sent || setup == "registered");
    }

    // Lesson type, grade section and subject travel as the cloud's codes.
    void labelMapping_data()
    {
        QTest::addColumn<QString>("lessonType");
        QTest::addColumn<QString>("gradeSection");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("code");
        // The three labels become type 3, stage 2 and the subject code "WL".
        QTest::newRow("known labels") << "实验课"
                                      << "初中"
                                      << "物理" << 3 << 2 << "WL";
        // Labels without a code go up as 0, 0 and "QT"; an unknown subject is sent as a code and
        // not as nothing.
        QTest::newRow("unknown labels") << "公开课"
                                        << "研究生"
                                        << "美术" << 0 << 0 << "QT";
        // No subject goes up as none, so that it does not come back as "其它".
        QTest::newRow("empty labels") << ""
                                      << ""
                                      << "" << 0 << 0 << "";
    }
    void labelMapping()
    {
        // No files are needed: the labels travel with the registration, and an upload without
        // archives still succeeds.
        auto lesson = lessonWithFiles("标签", {}, {});
        QFETCH(QString, lessonType);
        QFETCH(QString, gradeSection);
        QFETCH(QString, subject);
        lesson->setLessonType(lessonType);
        lesson->setGradeSection(gradeSection);
        lesson->setSubject(subject);
        lesson->setAsOpenClass(true);
        QVERIFY(uploadAndWait(lesson.data()));
        const auto adds = sim.requests("course", "Add");
        QCOMPARE(adds.size(), 1);
        // The lesson travels as the "item" object of the Add request, so this is what the cloud
        // received and not what the lesson holds.
        const QJsonObject item = adds.first().inputs.value("item").toObject();
        QTEST(item.value("type").toInt(), "type");
        QTEST(item.value("learningStage").toInt(), "stage");
        QTEST(item.value("subjectCode").toString(), "code");
        QCOMPARE(item.value("guid").toString(), lesson->id().toString());
        QCOMPARE(item.value("name").toString(), lesson->courseName());
        QCOMPARE(item.value("teacherName").toString(), lesson->teacherName());
        QCOMPARE(item.value("isOpenClass").toBool(), true);
        QCOMPARE(item.value("accountId").toInt(), account);
        // A newly added lesson goes up with state 0.
        QCOMPARE(item.value("state").toInt(), 0);
    }

    // Which archives an upload sends, in which order, and what the lesson-record row keeps.
    void archiveSelection_data()
    {
        QTest::addColumn<QStringList>("material");
        QTest::addColumn<QStringList>("record");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("material only") << QStringList { "spec.json={}", "ppt/a.pptx=slides" }
                                       << QStringList {} << QStringList { "material.zip" };
        // A record folder holding nothing but empty files counts as having no record, so no
        // archive is made of it.
        QTest::newRow("record of empty files only")
            << QStringList { "spec.json={}" } << QStringList { "empty.txt=" }
            << QStringList { "material.zip" };
        // Nothing to send is no failure: the lesson is registered and the upload ends in success.
        QTest::newRow("both folders empty") << QStringList {} << QStringList {} << QStringList {};
        QTest::newRow("both, material first") << QStringList { "spec.json={\"k\":2}" }
                                              << QStringList { "data.json={\"r\":1}", "video/1.mp4=mp4" }
                                              << QStringList { "material.zip", "record.zip" };
    }
    void archiveSelection()
    {
        QFETCH(QStringList, material);
        QFETCH(QStringList, record);
        QFETCH(QStringList, sent);
        auto lesson = lessonWithFiles("选择", files(material), files(record));
        QSignalSpy statuses(lesson.data(), &KxCourseDetails::uploadStatusChanged);
        QVERIFY(uploadAndWait(lesson.data()));
        QCOMPARE(lesson->uploadState(), kSuccess);
        // Exactly two status changes, also when there is no archive whose end could be awaited.
        QCOMPARE(strings(statuses), QStringList({ kUploading, kSuccess }));
        // The lists are compared unsorted on purpose: the material has to go before the record.
        QCOMPARE(uploadedNames(), sent);
        const bool withMaterial = sent.contains("material.zip");
        const bool withRecord = sent.contains("record.zip");
        // Each archive that was sent is registered once, and one that was not sent must not be
        // registered.
        QCOMPARE(sim.requests("evaluationinfo", "SetResource").size(), withMaterial ? 1 : 0);
        QCOMPARE(sim.requests("evaluationinfo", "SetRecord").size(), withRecord ? 1 : 0);

        // The archives hold the folders' files, as Info-ZIP reads them.
        if (withMaterial) {
            QStringList names = ZipTools::entryNames(materialArchive(lesson->id()));
            names.sort();
            // The archive's order of entries is not fixed, so both lists are sorted before they
            // are compared.
            QStringList expected = files(material).keys();
            expected.sort();
            QCOMPARE(names, expected);
        }
        QCOMPARE(QFile::exists(recordArchive(lesson->id())), withRecord);

        // The row keeps the registered file ids and the record id the cloud returned.
        const auto cloud = cloudsim::courseRecordFiles(sim, lesson->id(), account);
        const auto row = rows(account,
            QString("SELECT MaterialFileGuid, RecordFileGuid, RecordId FROM KxCourseRecord WHERE CourseGuid "
                    "= '%1'")
                .arg(lesson->id().toString()));
        QCOMPARE(row.size(), 1);
        // An archive that was not sent leaves a null id in its column; the row itself exists in
        // every case.
        QCOMPARE(QUuid(row.first().value("MaterialFileGuid").toString()),
            withMaterial ? cloud.resourceFileGuid : QUuid());
        QCOMPARE(QUuid(row.first().value("RecordFileGuid").toString()),
            withRecord ? cloud.recordFileGuid : QUuid());
        // The record id comes back from registering an archive, so it is compared only where one
        // was sent.
        if (withMaterial || withRecord) {
            QVERIFY(!cloud.recordGuid.isNull());
            QCOMPARE(QUuid(row.first().value("RecordId").toString()), cloud.recordGuid);
        }
    }

    // The record archive holds the finished record alone: not the running record of an
    // evaluation that has not ended, not the board data files only it names, not those that
    // nothing names (left by killed writes); the record folder itself keeps them all.
    void recordArchiveHoldsTheFinishedRecordAlone_data()
    {
        QTest::addColumn<QStringList>("record");
        QTest::addColumn<QStringList>("entries"); // empty: no record archive at all
        // Fixed ids keep the sorted order of the expected entries the same in every run.
        const QString a = "{0000000a-0000-4000-8000-000000000000}.json";
        const QString b = "{0000000b-0000-4000-8000-000000000000}.json";
        const QString c = "{0000000c-0000-4000-8000-000000000000}.json";
        // Builds a record in which each board file is named by one mark, the way the lesson finds
        // the board data that belongs to a record.
        const auto naming = [](const QStringList& boards) {
            QJsonArray records;
            for (const QString& name : boards)
                records.append(QJsonObject {
                    { "mutidatafile", QJsonObject { { "name", name }, { "path", "mutidata" } } } });
            return QString::fromUtf8(
                QJsonDocument(QJsonObject { { "evaluationRecord", QJsonObject { { "records", records } } } })
                    .toJson(QJsonDocument::Compact));
        };
        // Only "a" is named by the finished record; "b" is named by the running one alone and "c"
        // by nothing. The content of "a" names no clip, so 1.mp4 stays behind and video/ goes up
        // as an empty folder.
        QTest::newRow("finished, then interrupted, with a file named by nothing")
            << QStringList { "data.json=" + naming({ a }), "running.json=" + naming({ a, b }),
                   "mutidata/" + a + "=A", "mutidata/" + b + "=B", "mutidata/" + c + "=C", "video/1.mp4=mp4" }
            << QStringList { "data.json", "mutidata/" + a, "video/" };
        // Never finished: no record goes, not even the pictures of its decks, or the cloud and
        // every device would take the archive for a finished evaluation.
        QTest::newRow("interrupted, never finished") << QStringList { "running.json=" + naming({ b }),
            "mutidata/" + b + "=B", "video/1.mp4=mp4", "image/p.png=png" }
                                                     << QStringList {};
        // The evaluation that has not ended keeps its clips: those only it names stay at home, and
        // so do those named by nothing.
        const QString clipsOfA = R"({"videoData":[{"url":"1.mp4"}]})";
        // Shares 1.mp4 with the finished record's board and adds one video and one sound of its
        // own.
        const QString clipsOfB
            = R"({"videoData":[{"url":"1.mp4"},{"url":"2.mp4"}],"audioData":[{"url":"2.aac"}]})";
        // The running record also gets an imported video. The replacement works because compact
        // JSON begins with exactly the text searched for; indented output would not match and
        // nothing would be inserted.
        QString runningWithImport = naming({ a, b });
        runningWithImport.replace(QString("{\"evaluationRecord\""),
            QString(R"({"videoRecord":[{"url":"m.mp4"}],"evaluationRecord")"));
        // 1.mp4 goes because the finished record names it through "a", although "b" names it too.
        // 2.mp4, 2.aac and m.mp4 belong to the running record alone, and old.mp4 to nothing. Their
        // folders audio/ and memoir/ remain as bare entries.
        QTest::newRow("finished, then interrupted with clips of its own")
            << QStringList { "data.json=" + naming({ a }), "running.json=" + runningWithImport,
                   "mutidata/" + a + "=" + clipsOfA, "mutidata/" + b + "=" + clipsOfB, "video/1.mp4=one",
                   "video/2.mp4=two", "audio/2.aac=two", "memoir/m.mp4=imported", "memoir/old.mp4=old" }
            << QStringList { "audio/", "data.json", "memoir/", "mutidata/" + a, "video/1.mp4" };
        // Without data.json there is no finished record, and the outcome is the same as above even
        // with no pictures or clips in the folder.
        QTest::newRow("interrupted with nothing else")
            << QStringList { "running.json=" + naming({ b }), "mutidata/" + b + "=B" } << QStringList {};
    }
    void recordArchiveHoldsTheFinishedRecordAlone()
    {
        QFETCH(QStringList, record);
        QFETCH(QStringList, entries);
        auto lesson = lessonWithFiles("只传记录", files({ "spec.json={}" }), files(record));
        QVERIFY(uploadAndWait(lesson.data()));
        QCOMPARE(lesson->uploadState(), kSuccess);
        // The material always holds spec.json here, so its archive goes in every row and the rows
        // differ in the record alone.
        const QStringList sent = entries.isEmpty() ? QStringList { "material.zip" }
                                                   : QStringList { "material.zip", "record.zip" };
        QCOMPARE(uploadedNames(), sent);
        QCOMPARE(QFile::exists(recordArchive(lesson->id())), !entries.isEmpty());
        // A lesson is evaluated (it has a report, it may be shared) only when 结束 made it so.
        const bool finished = !files(record).value("data.json").isNull();
        QCOMPARE(sim.requests("evaluationinfo", "SetRecord").size(), finished ? 1 : 0);
        QCOMPARE(cloudsim::courseRecordFiles(sim, lesson->id(), account).recordFileGuid.isNull(), !finished);
        QCOMPARE(lesson->hasReport(), finished);
        if (!entries.isEmpty()) {
            // As Info-ZIP reads the archive.
            QStringList names = ZipTools::entryNames(recordArchive(lesson->id()));
            // Only the archive's names are sorted, so the expected lists in the data function have
            // to be written in sorted order.
            names.sort();
            QCOMPARE(names, entries);
        }
        const QMap<QString, QByteArray> kept = files(record);
        // Leaving files out of the archive must not touch the folder: the unfinished evaluation
        // still needs its record, boards and clips.
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            QCOMPARE(TestSupport::readFile(KxDirHelper::recordDir(lesson->id()) + it.key()), it.value());
    }

    // An archive of an earlier upload is never sent again once its folder is empty.
    void staleRecordArchiveIsNotSent()
    {
        auto lesson = lessonWithFiles("旧档", files({ "spec.json={}" }), files({ "data.json={\"old\":1}" }));
        QVERIFY(uploadAndWait(lesson.data()));
        QCOMPARE(uploadedNames(), QStringList({ "material.zip", "record.zip" }));
        // The folder goes, but record.zip of the first upload stays on disk and could be mistaken
        // for a current archive.
        QVERIFY(QDir(KxDirHelper::recordDir(lesson->id())).removeRecursively());
        sim.clearRequests();

        QVERIFY(uploadAndWait(lesson.data()));
        QCOMPARE(lesson->uploadState(), kSuccess);
        QCOMPARE(uploadedNames(), QStringList({ "material.zip" }));
        // The old archive is removed and not just skipped, so no later upload can pick it up
        // either.
        QVERIFY(!QFile::exists(recordArchive(lesson->id())));
        QVERIFY(sim.requests("evaluationinfo", "SetRecord").isEmpty());
    }

    // A folder that cannot be zipped fails the upload; nothing is sent or left behind.
    void zipFailureFails()
    {
        // Writes past a file size limit fail as on a full disk (also for root). The limit lies
        // above every file the test process writes besides the record archive.
        qint64 largest = 4 << 20;
        // The log is written during the test and must not hit the limit. A log file of 10 MiB
        // gives a limit of 11 MiB; with none above 3 MiB the limit stays at 4 MiB.
        for (const QFileInfo& file : QDir(KxDirHelper::dataDir() + "/log/main").entryInfoList(QDir::Files))
            largest = qMax(largest, file.size() + (1 << 20));
        // The file is 1 MiB larger than the limit, and random bytes hardly compress, so its
        // archive cannot fit. It has to be written before the limit is set.
        auto lesson = lessonWithFiles("坏档", files({ "spec.json={}" }),
            { { "data.json", "{}" }, { "video.bin", ZipTools::randomBytes(largest + (1 << 20), 7) } });
        // By default this signal ends the process. When it is ignored, the write returns an error
        // instead, which is the failure wanted here.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit original {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &original), 0);
        rlimit limited = original;
        // Only the soft limit is lowered. It can then be raised again without special rights, as
        // long as the hard limit stays.
        limited.rlim_cur = rlim_t(largest);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        lesson->upload();
        // The result is kept and checked after the limit is restored; a failing check here would
        // return early and leave the limit on for the tests that follow.
        const bool ended = waitForTransferEnd(lesson.data());
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &original), 0);
        QVERIFY(ended);

        QCOMPARE(lesson->uploadState(), kFailed);
        QCOMPARE(lesson->uploadStatus(), kFailed);
        QCOMPARE(lesson->uploadFailure(), QString("课程材料打包失败"));
        // Not even the material goes, although its archive could be made: sending starts only
        // after all zipping has succeeded.
        QVERIFY(uploadedNames().isEmpty());
        QVERIFY(!QFile::exists(recordArchive(lesson->id())));
        // A part file would be a half-written archive left beside the finished ones.
        const QStringList leftovers
            = QDir(KxDirHelper::courseDir(lesson->id())).entryList({ "*.part" }, QDir::Files);
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(' ')));
    }

    // A second upload is refused while the first runs, also once the state no longer shows it.
    void uploadTwice()
    {
        auto lesson = lessonWithFiles("两次", files({ "spec.json={}" }), {});
        // Holding the transfer keeps the first upload running while the others are tried.
        sim.scriptNext("files", "Upload", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        LogReader::Mark mark;
        lesson->upload();
        // This call meets the state kUploading and is refused with the log line counted below.
        lesson->upload();
        QTRY_COMPARE_WITH_TIMEOUT(sim.heldCount(), 1, 20000);
        // The accepted add has set the state to "kDontNeedUpload" meanwhile.
        QCOMPARE(lesson->uploadState(), QString("kDontNeedUpload"));
        // The state no longer says uploading, so this call has to be refused on other grounds. It
        // adds nothing to the count of that log line, which stays at one.
        lesson->upload();
        // A direct add is refused too, and its callback is told false.
        lesson->AddCourse([](QUuid, bool ok) { QVERIFY(!ok); });
        sim.releaseHeld();
        QVERIFY(waitForTransferEnd(lesson.data()));
        QCOMPARE(lesson->uploadState(), kSuccess);
        // Three calls of upload, but the zipping step was entered once.
        QCOMPARE(mark.since().filter("KxCourseDetails::HandleUpload, entry").size(), 1);
        QCOMPARE(mark.since()
                     .filter("KxCourseDetails::upload, upload_state_ == course::state::kUploading.")
                     .size(),
            1);
        QCOMPARE(sim.requests("course", "Add").size(), 1);
        QCOMPARE(uploadedNames(), QStringList({ "material.zip" }));
    }

    // A lesson destroyed at any step of its upload drops the late answers.
    void destroyedDuringUpload_data()
    {
        // The two columns name the request whose answer is held, and with it the step at which the
        // lesson is destroyed.
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("operation");
        QTest::newRow("registration") << "course"
                                      << "Add";
        QTest::newRow("transfer") << "files"
                                  << "Upload";
        QTest::newRow("archive registration") << "evaluationinfo"
                                              << "SetRecord";
    }
    void destroyedDuringUpload()
    {
        QFETCH(QString, family);
        QFETCH(QString, operation);
        auto lesson = lessonWithFiles("销毁", files({ "spec.json={}" }), files({ "data.json={}" }));
        sim.scriptNext(family, operation, cloudsim::ScriptedAnswer::real().heldUntilReleased());
        lesson->upload();
        // The lesson has to be destroyed while the cloud is busy with this very request, so its
        // arrival is awaited.
        QTRY_COMPARE_WITH_TIMEOUT(sim.heldCount(), 1, 20000);
        // Set just before the destruction: the upload's earlier log lines contain the same prefix
        // and are not to be counted.
        LogReader::Mark mark;
        lesson.reset();
        // The answer is sent when there is no lesson left to receive it. One released request
        // confirms that it was still waiting.
        QCOMPARE(sim.releaseHeld(), 1);
        // Gives the late answer time to arrive; without the wait the log would be empty for the
        // wrong reason.
        QTest::qWait(300);
        QVERIFY2(mark.since().filter("KxCourseDetails::").isEmpty(), qPrintable(mark.since().join('\n')));
    }

    // The update with a callback, as the home page's sharing calls it.
    void updateWithCallback()
    {
        auto lesson = lessonWithFiles("回调", files({ "spec.json={}" }), {});
        // An update needs a lesson the cloud knows, so it is uploaded once first.
        QVERIFY(uploadAndWait(lesson.data()));
        QList<bool> calls;
        // The state is set by hand to look like a running upload, with no transfer behind it.
        lesson->setUploadState(kUploading);
        lesson->UpdateCourse([&](bool ok) { calls << ok; });
        QVERIFY(!lesson->transferInProgress()); // refused: only logged
        // Any state other than uploading lets the update through; without this line the second
        // call would be refused too.
        lesson->setUploadState("kDontNeedUpload");
        sim.clearRequests();
        lesson->UpdateCourse([&](bool ok) { calls << ok; });
        QCOMPARE(lesson->uploadState(), kUploading);
        QVERIFY(waitForTransferEnd(lesson.data()));
        // One entry for two calls: the refused update did not call back, not even with false.
        QCOMPARE(calls, QList<bool>({ true }));
        QCOMPARE(lesson->uploadState(), kSuccess);
        QCOMPARE(sim.requests("course", "Update").size(), 1);
        // Updating does more than send the lesson's data: the archives go up again as well.
        QCOMPARE(uploadedNames(), QStringList({ "material.zip" }));
    }

    // The outcome is decided by both registrations, whatever order their answers come in.
    void registrationOrder_data()
    {
        QTest::addColumn<bool>("resourceFails");
        // Says whether the refusal arrives after the acceptance; together with the first column it
        // fixes the order of the two answers.
        QTest::addColumn<bool>("failureLast");
        QTest::newRow("(ok, fail)") << false << true;
        QTest::newRow("(fail, ok)") << true << false;
        QTest::newRow("record fails first") << false << false;
    }
    void registrationOrder()
    {
        QFETCH(bool, resourceFails);
        QFETCH(bool, failureLast);
        auto lesson = lessonWithFiles("顺序", files({ "spec.json={}" }), files({ "data.json={}" }));
        const auto refusal = cloudsim::ScriptedAnswer::refusal(500, "refused");
        const auto accepted = cloudsim::ScriptedAnswer::real();
        const int slow = 400;
        // The resource's answer is slow when the two flags are equal, otherwise the record's is.
        // For (false, true) the resource is accepted at once and the record refused after 400 ms;
        // for (false, false) the record is refused at once and the resource accepted after 400 ms.
        sim.scriptNext("evaluationinfo", "SetResource",
            (resourceFails ? refusal : accepted).after(resourceFails == failureLast ? slow : 0));
        sim.scriptNext("evaluationinfo", "SetRecord",
            (resourceFails ? accepted : refusal).after(resourceFails == failureLast ? 0 : slow));
        QSignalSpy states(lesson.data(), &KxCourseDetails::uploadStateChanged);
        QSignalSpy statuses(lesson.data(), &KxCourseDetails::uploadStatusChanged);
        QVERIFY(uploadAndWait(lesson.data()));
        // The first failure may end the upload while the other answer is still due. Waiting as
        // long as the slow answer takes shows that it no longer changes anything.
        QTest::qWait(slow); // nothing changes after the end
        QCOMPARE(lesson->uploadState(), kFailed);
        QCOMPARE(lesson->uploadStatus(), kFailed);
        QCOMPARE(strings(statuses), QStringList({ kUploading, kFailed }));
        // Success must not show even for a moment between the two answers.
        QVERIFY(!strings(states).contains(kSuccess));
        QCOMPARE(strings(states).last(), kFailed);
    }

    // The home row's word between transfers says whether the lesson holds changes the cloud does
    // not have, and says the same after a restart (the lesson list loaded again from the tables).
    void uploadWordsTellUnsentChanges_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("unsent");
        QTest::newRow("never uploaded") << "new" << true;
        QTest::newRow("uploaded") << "uploaded" << false;
        QTest::newRow("uploaded, then saved again") << "saved" << true;
        QTest::newRow("uploaded, then its record opened") << "opened" << false;
        QTest::newRow("uploaded, then its record edited and saved") << "previewEdited" << true;
        QTest::newRow("saved again while the upload ran") << "savedDuring" << true;
        QTest::newRow("upload failed") << "failed" << true;
        // Its 保存 is refused: the copy stays as the cloud gave it, and the owner's edits reach it.
        QTest::newRow("a colleague's copy, saved here") << "colleague" << false;
    }
    void uploadWordsTellUnsentChanges()
    {
        QFETCH(QString, setup);
        QFETCH(bool, unsent);
        KxCourseModel* list = KxCourseModel::instance();
        // The list is shared by the whole process, so lessons of earlier rows are removed first.
        list->Clear();
        auto lesson = lessonWithFiles(
            "上传状态" + setup, files({ "spec.json={}" }), files({ "data.json={\"evaluationRecord\":{}}" }));
        lesson->saveJsonToDB();
        if (setup == "colleague") {
            // The flags make the lesson a copy received from the cloud with nothing left to send.
            // The table then gets another account as its creator.
            lesson->setIsPrivate(false);
            lesson->setNeedUpload(false);
            lesson->setOnlyInHere(false);
            lesson->saveJsonToDB();
            QVERIFY(exec(account,
                QString("UPDATE KxCourse SET CreatorId = %1 WHERE Id = '%2'")
                    .arg(account + 1)
                    .arg(lesson->id().toString())));
            // The save is refused with its own code, and the needUpload flag must stay false
            // afterwards.
            QCOMPARE(list->saveCourse(lesson.data()), int(KxCourseSaver::SharedLesson));
        } else if (setup != "new") {
            if (setup == "failed")
                sim.scriptNext("evaluationinfo", "SetRecord", cloudsim::ScriptedAnswer::refusal(500, "不行"));
            lesson->upload();
            // The upload is still running at this point, since no events were processed since it
            // began. Its success must not clear the mark that this save sets.
            if (setup == "savedDuring")
                QCOMPARE(list->saveCourse(lesson.data()), 0);
            QVERIFY(waitForTransferEnd(lesson.data()));
            QCOMPARE(lesson->uploadStatus(), setup == "failed" ? kFailed : kSuccess);
        }
        if (setup == "saved")
            QCOMPARE(list->saveCourse(lesson.data()), 0);
        // Opening the record changes uploadState to a download word, so the row's word cannot be
        // taken from that state alone.
        if (setup == "opened" || setup == "previewEdited") {
            QVERIFY(lesson->recordExists(false));
            // The evaluation may be opened after recordExists has returned, so it is waited for
            // before it is used.
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<KXEvaluationModel*>(lesson->evaluationModel()), 10000);
            QCOMPARE(lesson->uploadState(), QStringLiteral("kDownloadComplete"));
            // Finishing the preview saves the edited record, which makes the cloud's copy
            // outdated.
            if (setup == "previewEdited")
                qobject_cast<KXEvaluationModel*>(lesson->evaluationModel())
                    ->finishPreview(QVariant::fromValue(static_cast<QObject*>(lesson.data())));
        }
        QCOMPARE(lesson->needUpload(), unsent);
        // The flag in the table is what the restart below has to work from, so it is checked apart
        // from the one in memory.
        const auto row = rows(
            account, QString("SELECT NeedUpload FROM KxCourse WHERE Id = '%1'").arg(lesson->id().toString()));
        QCOMPARE(row.size(), 1);
        QCOMPARE(row.first().value("NeedUpload").toInt() != 0, unsent);
        const QString word = unsent ? QStringLiteral("未上传") : QStringLiteral("已上传");
        QCOMPARE(rowWord(lesson.data()), word);

        // After a restart.
        list->Clear();
        KxCourseDBHelper helper;
        helper.setAccountId(account);
        helper.GetAll();
        // The list now holds newly made lessons, so the old object serves only to find the one
        // with the same id.
        const int at = list->indexOf(lesson.data());
        QVERIFY(at >= 0);
        QCOMPARE(list->at(at)->needUpload(), unsent);
        QCOMPARE(rowWord(list->at(at).data()), word);
        list->Clear();
    }

    // A lost answer to the lesson's add never blocks it: when the cloud holds the lesson's id for
    // this account, the add counts as done and the upload goes on, now or at the next upload. An
    // id the cloud holds for another account is no such lesson.
    void lostAddAnswer_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("firstStatus");
        QTest::addColumn<bool>("firstSent");
        QTest::addColumn<bool>("onlyInHere"); // the row's flag after the first upload
        // The outcome of a further upload by the first account, with no disturbance any more.
        QTest::addColumn<QString>("secondStatus");
        QTest::newRow("answer and its resend lost") << "lost" << kSuccess << true << false << kSuccess;
        QTest::newRow("cloud holds it from an earlier lost add")
            << "held" << kSuccess << true << false << kSuccess;
        // The first upload fails and sends nothing, yet the lesson is marked as registered,
        // because the cloud did accept the add for the account that asked.
        QTest::newRow("answered after another account signed in")
            << "signedOut" << kFailed << false << false << kSuccess;
        // The id is taken for good, so both uploads fail and the lesson remains only here.
        QTest::newRow("another account holds the id") << "theirs" << kFailed << false << true << kFailed;
    }
    void lostAddAnswer()
    {
        QFETCH(QString, setup);
        QFETCH(QString, firstStatus);
        QFETCH(bool, firstSent);
        QFETCH(bool, onlyInHere);
        QFETCH(QString, secondStatus);
        const int me = account;
        auto lesson = lessonWithFiles("丢失" + setup, files({ "spec.json={}" }), files({ "data.json={}" }));
        lesson->saveJsonToDB();
        const int other = freshAccount();
        if (setup == "lost") {
            // The cloud stores the lesson but its answer is lost, for the request and for its
            // resend. The lesson then has to find out that the cloud holds it.
            sim.scriptNext("course", "Add", cloudsim::ScriptedAnswer::answerLost(), 2);
        } else if (setup == "held") {
            // The cloud gets the lesson directly, so the upload's add meets an id this account
            // already has.
            QVERIFY(cloudsim::putCourse(sim, lesson->BuildCourseItem()));
        } else if (setup == "theirs") {
            // The same entry is placed while the other account is signed in, and the first account
            // then signs in again for the upload.
            QVERIFY(signIn(sim, other));
            QVERIFY(cloudsim::putCourse(sim, lesson->BuildCourseItem()));
            QVERIFY(signIn(sim, me));
        } else if (setup == "signedOut") {
            sim.scriptNext("course", "Add", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        }
        sim.clearRequests();

        lesson->upload();
        if (setup == "signedOut") {
            // The add must have left under the first account before the other signs in.
            QTRY_COMPARE_WITH_TIMEOUT(sim.heldCount(), 1, 10000);
            QVERIFY(signIn(sim, other));
            sim.releaseHeld();
        }
        QVERIFY(waitForTransferEnd(lesson.data()));
        QCOMPARE(lesson->uploadStatus(), firstStatus);
        QCOMPARE(!uploadedNames().isEmpty(), firstSent);
        // The same query is run on both accounts' tables: once for the flag and once to see that
        // the lesson did not get into the wrong ones.
        const QString flagOf
            = QString("SELECT OnlyInHere FROM KxCourse WHERE Id = '%1'").arg(lesson->id().toString());
        const auto row = rows(me, flagOf);
        QCOMPARE(row.size(), 1);
        QCOMPARE(row.first().value("OnlyInHere").toInt() != 0, onlyInHere);
        QCOMPARE(lesson->onlyInHere(), onlyInHere);
        // Nothing of the lesson lands in the account signed in meanwhile.
        QVERIFY(rows(other, flagOf).isEmpty());
        if (firstStatus == kSuccess) {
            const auto files = cloudsim::courseRecordFiles(sim, lesson->id(), me);
            QVERIFY(!files.resourceFileGuid.isNull());
            QVERIFY(!files.recordFileGuid.isNull());
        }

        // In "signedOut" the other account is still signed in at this point, and the second upload
        // has to run as the lesson's owner.
        QVERIFY(signIn(sim, me));
        sim.clearRequests();
        QVERIFY(uploadAndWait(lesson.data()));
        QCOMPARE(lesson->uploadStatus(), secondStatus);
        if (secondStatus == kSuccess) {
            // Registered already: the later upload updates it.
            QVERIFY(sim.requests("course", "Add").isEmpty());
            QVERIFY(!cloudsim::courseRecordFiles(sim, lesson->id(), me).recordFileGuid.isNull());
        } else {
            QVERIFY(uploadedNames().isEmpty());
            // The other account's lesson gets no record from the refused uploads.
            QVERIFY(cloudsim::courseRecordFiles(sim, lesson->id(), other).recordGuid.isNull());
        }
    }

    // A failed upload tells why, in the teacher's words or the cloud's own; the next upload
    // starts without a reason and a successful one leaves none.
    void failureReason_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::newRow("lesson registration refused") << "addRefused"
                                                     << "课程库正在维护";
        QTest::newRow("lesson update refused") << "updateRefused"
                                               << "课程已被锁定";
        QTest::newRow("record registration refused") << "recordRefused"
                                                     << "评课记录不能再改";
        // With an empty message the description takes its place as the reason.
        QTest::newRow("refusal with a description only") << "describedOnly"
                                                         << "只有描述";
        QTest::newRow("another account's lesson") << "notPrivate"
                                                  << "这是同事分享的课程, 只有创建者可以上传";
        QTest::newRow("cloud unreachable") << "drop"
                                           << "连接不到云端";
        QTest::newRow("cloud unreachable at the record registration") << "recordDrop"
                                                                      << "连接不到云端";
        // The cloud's own text is not passed on for a file transfer; the reason is a fixed phrase.
        QTest::newRow("file transfer refused") << "transferRefused"
                                               << "文件传输失败";
        // The cloud's English refusals read in Chinese, the cloud's text kept as the cause.
        QTest::newRow("the session is gone") << "notSignedIn"
                                             << "没有登录云端, 请重新登录 (not signed in)";
        QTest::newRow("the cloud in trouble, in English") << "englishRefusal"
                                                          << "云端出错, 请稍后重试 (internal error)";
    }
    void failureReason()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        auto lesson = lessonWithFiles("原因" + setup, files({ "spec.json={}" }), files({ "data.json={}" }));
        if (setup == "addRefused") {
            // The message wins over the description: "maintenance" must not show up in the reason.
            sim.scriptNext("course", "Add", cloudsim::ScriptedAnswer::refusal(500, reason, "maintenance"));
        } else if (setup == "updateRefused") {
            // The lesson has to be registered first, or the next upload would be an add and leave
            // the scripted update unused.
            QVERIFY(uploadAndWait(lesson.data()));
            QCOMPARE(lesson->uploadStatus(), kSuccess);
            sim.scriptNext("course", "Update", cloudsim::ScriptedAnswer::refusal(403, reason));
        } else if (setup == "recordRefused") {
            sim.scriptNext("evaluationinfo", "SetRecord", cloudsim::ScriptedAnswer::refusal(500, reason));
        } else if (setup == "describedOnly") {
            sim.scriptNext("course", "Add", cloudsim::ScriptedAnswer::refusal(500, QString(), reason));
        } else if (setup == "notPrivate") {
            lesson->setIsPrivate(false);
        } else if (setup == "drop") {
            // Scripted twice, for the request and its resend, which also leaves no drop over for
            // the second upload.
            sim.scriptNext("course", "Add", cloudsim::ScriptedAnswer::dropConnection(), 2);
        } else if (setup == "recordDrop") {
            sim.scriptNext("evaluationinfo", "SetRecord", cloudsim::ScriptedAnswer::dropConnection(), 2);
        } else if (setup == "notSignedIn") {
            // The expected reason quotes the message in its brackets, not the description that
            // comes with it.
            sim.scriptNext(
                "course", "Add", cloudsim::ScriptedAnswer::refusal(401, "not signed in", "sign in first"));
        } else if (setup == "englishRefusal") {
            sim.scriptNext("course", "Add", cloudsim::ScriptedAnswer::refusal(500, "internal error"));
        } else if (setup == "transferRefused") {
            sim.scriptNext("files", "Upload", cloudsim::ScriptedAnswer::refusal(507, "store full"));
        }
        QSignalSpy reasons(lesson.data(), &KxCourseDetails::uploadFailureChanged);
        QSignalSpy statuses(lesson.data(), &KxCourseDetails::uploadStatusChanged);
        // The page reads the reason when the failed status arrives.
        QStringList reasonAtStatus;
        // Records the reason at the moment of each status change, so a reason set after the status
        // would be noticed.
        connect(lesson.data(), &KxCourseDetails::uploadStatusChanged, this,
            [&](const QString&) { reasonAtStatus << lesson->uploadFailure(); });

        QVERIFY(uploadAndWait(lesson.data()));
        QCOMPARE(lesson->uploadStatus(), kFailed);
        QCOMPARE(lesson->uploadFailure(), reason);
        // The reason changes once, straight to its final text, without a passing value before it.
        QCOMPARE(strings(reasons), QStringList({ reason }));
        QCOMPARE(reasonAtStatus.last(), reason);
        // The refused colleague's lesson does not start an upload, so its statuses are not
        // expected to include kUploading.
        if (setup != "notPrivate")
            QCOMPARE(strings(statuses), QStringList({ kUploading, kFailed }));

        // This refusal comes from the lesson's own flag, so it has to be lifted by hand. The
        // scripted answers are used up by the first upload.
        if (setup == "notPrivate")
            lesson->setIsPrivate(true);
        reasons.clear();
        QVERIFY(uploadAndWait(lesson.data()));
        QCOMPARE(lesson->uploadStatus(), kSuccess);
        QCOMPARE(lesson->uploadFailure(), QString());
        // One change to empty: the reason is cleared at the start and not touched again by the
        // success.
        QCOMPARE(strings(reasons), QStringList({ QString() }));
        // The reason is gone as soon as the new upload runs.
        QCOMPARE(reasonAtStatus.mid(reasonAtStatus.size() - 2), QStringList({ QString(), QString() }));
    }
};

QTEST_MAIN(TestKxCourseUpload)
#include "tst_kxcourseupload.moc"
