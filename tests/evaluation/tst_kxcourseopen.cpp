/*
 * Opens lessons whose archives lie in an embedded cloud simulator or ready in the transfer cache,
 * and checks the state words, unpacked files, requests and published evaluation that result.
 * materialExists and recordExists both answer a question and start the work, so a test calls one
 * of them, waits for the transfer to end and then compares. The simulator and the QML engine live
 * for the whole run, while each test signs in a fresh account and starts with an empty request
 * list. The executable has a second role: twoDataFolders starts it again with a special first
 * argument, and main then runs secondMachine instead of the tests.
 */
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/transferfixture.h"
#include "packwell/packwell.h"
#include "packwell/ziptools.h"
#include "platform/cloudtrust/cloudtrust.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>

namespace {
// The lessons open their evaluations and archive their records through it.
const KxLessonEvaluationsProvider g_evaluations;
} // namespace

using namespace LessonFixture;
using namespace TransferFixture;

namespace {
// uploadState() reports downloads as well as uploads, so these words are compared with the same
// getter that gives the upload words.
const QString kDownloadIng = QStringLiteral("kDownloadIng");
const QString kComplete = QStringLiteral("kDownloadComplete");
const QString kFail = QStringLiteral("kDownloadFail");

// Cached archives and the fileId of a Download request both carry the id in this form; QUuid's
// default text has braces and would match neither.
QString noBraces(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// Zips the files into the transfer cache as the archive of a new cloud file id.
QUuid cacheArchive(const QVector<ZipTools::Entry>& entries)
{
    // A new id for each archive keeps a file cached by an earlier test from being taken for this
    // one.
    const QUuid id = QUuid::createUuid();
    // The lesson finds a cached archive by this name alone: the cloud file id without braces plus
    // ".zip" in the downloader's folder.
    const QString path = KxDirHelper::downloaderDir() + noBraces(id) + ".zip";
    // A failed write gives the null id, which is also what recordExistsMatrix uses for a lesson
    // without that archive.
    return ZipTools::writeRawArchive(path, entries) ? id : QUuid();
}

// Gives the lesson its record row with the two cloud file ids.
void setFileIds(KxCourseDetails* lesson, const QUuid& material, const QUuid& record)
{
    // The lesson is saved first because the two calls below attach the file ids to it by its id
    // and record id.
    lesson->saveJsonToDB();
    KxCourseDBHelper helper;
    helper.setAccountId(KxAccountDetails::instance()->accountId());
    const int account = helper.accountId();
    // A failed comparison returns from this helper only. The test is marked as failed, but the
    // caller carries on.
    QCOMPARE(helper.SetMaterialFileGuid(account, lesson->id(), material, lesson->recordId()), 0);
    QCOMPARE(helper.SetRecordFileGuid(account, lesson->id(), record, lesson->recordId()), 0);
}

// The lesson's files below its lesson folder, archives and temporary folders left out.
QMap<QString, QByteArray> lessonFiles(const QString& lessonFolder)
{
    QMap<QString, QByteArray> out;
    const auto tree = ZipTools::tree(lessonFolder);
    // The slash belongs to the prefix: "material/spec.json" is kept, while a file named
    // "material.zip" beside the folder is not.
    for (auto it = tree.begin(); it != tree.end(); ++it)
        if (it.key().startsWith("material/") || it.key().startsWith("record/"))
            out.insert(it.key(), it.value());
    // Two such maps are equal only if names and bytes agree, so twoDataFolders can compare whole
    // lessons at once.
    return out;
}

// Lets a test stand the lesson's opening as though an unpacking ran.
class ProbeLesson : public KxCourseDetails {
public:
    // No worker is started, so nothing will move the state on. Whoever sets Unpacking must set
    // Idle again before waiting for the transfer's end.
    void setUnzipping(bool unzipping)
    {
        opening().setStateForTesting(
            unzipping ? KxLessonOpening::State::Unpacking : KxLessonOpening::State::Idle);
    }
};

// The tests pick entries by position: the first one is the file whose presence marks the folder as
// unpacked, so the order must stay.
const QVector<ZipTools::Entry> kMaterial { { "spec.json", R"({"courseDetails":{"name":"课"}})" },
    { "originalCoursewares/a.pptx", "slides" } };
// The tick count of 42 is read back from the evaluation model as proof that this record, and not
// an empty one, was loaded.
const QVector<ZipTools::Entry> kRecord { { "data.json", R"({"evaluationRecord":{"tickCount":42}})" },
    { "video/1.mp4", "mp4" } };
} // namespace

// Opening a lesson from the cloud: downloading its archives through the transfer library and
// unpacking them with packwell on worker tasks, against the embedded emulator.
class TestKxCourseOpen : public QObject {
    Q_OBJECT
    cloudsim::CloudSim sim;
    // KxQmlContext gets the bare pointer, so the engine has to outlive everything that publishes a
    // model. It is released last, in cleanupTestCase.
    std::unique_ptr<QQmlEngine> engine;
    int account = 0;

    // A lesson whose material and record are in the cloud (uploaded), with nothing left here.
    QSharedPointer<KxCourseDetails> lessonInTheCloud(const QString& name)
    {
        // Uploads a real lesson instead of planting archives, so the ids and zips in the simulator
        // are those the lesson itself made. Returns null if the upload does not succeed, which
        // callers check first.
        QMap<QString, QByteArray> material, record;
        for (const auto& e : kMaterial)
            material.insert(e.first, e.second);
        for (const auto& e : kRecord)
            record.insert(e.first, e.second);
        auto lesson = lessonWithFiles(name, material, record);
        lesson->upload();
        if (!waitForTransferEnd(lesson.data()) || lesson->uploadState() != "kUploadSuccess")
            return {};
        // Without the two folders the next opening has to fetch the files. The archive zipped for
        // the upload stays on disk, and cachedRecordStaysPacked copies it from there.
        QDir(KxDirHelper::materialDir(lesson->id())).removeRecursively();
        QDir(KxDirHelper::recordDir(lesson->id())).removeRecursively();
        // The upload's own requests are forgotten, so tests can count from zero.
        sim.clearRequests();
        return lesson;
    }

private slots:
    void initTestCase()
    {
        useShippedTemplate();
        engine = std::make_unique<QQmlEngine>();
        // Set before any lesson is opened, since opening one publishes its evaluation model to
        // QML.
        KxQmlContext::setEngine(engine.get());
        QVERIFY(connectTo(sim));
    }
    void init()
    {
        account = freshAccount();
        QVERIFY(signIn(sim, account));
        // Signing in may leave requests behind; the test's counts must not include them.
        sim.clearRequests();
    }
    // Objects given to deleteLater during a test are destroyed here, before the next test begins,
    // rather than whenever an event loop happens to run.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    void cleanupTestCase()
    {
        disconnect();
        // The model is withdrawn while the engine still exists; the reset on the next line must
        // stay after it.
        KxCourseDetails::PublishEvaluationModel(nullptr);
        engine.reset();
    }

    // The material is downloaded once, by its id without braces, and unpacked.
    void materialDownloadRoad()
    {
        auto lesson = lessonInTheCloud("下载");
        QVERIFY(lesson);
        const auto cloud = cloudsim::courseRecordFiles(sim, lesson->id(), account);
        // The spy is in place before the first call, so the last check of this test covers the
        // states of both downloads.
        QSignalSpy states(lesson.data(), &KxCourseDetails::uploadStateChanged);
        // The false answer also starts the download, which is why the state on the next line has
        // changed already without any event being processed.
        QVERIFY(!lesson->materialExists());
        QCOMPARE(lesson->uploadState(), kDownloadIng);
        QVERIFY(!lesson->materialExists()); // the running download is not repeated
        QVERIFY(waitForTransferEnd(lesson.data()));
        QCOMPARE(lesson->uploadState(), kComplete);
        // Two calls were made while the files were missing, yet one request is expected.
        const auto downloads = sim.requests("files", "Download");
        QCOMPARE(downloads.size(), 1);
        QCOMPARE(downloads.first().inputs.value("fileId").toString(), noBraces(cloud.resourceFileGuid));
        QVERIFY(lesson->materialExists());
        QCOMPARE(
            TestSupport::readFile(KxDirHelper::materialDir(lesson->id()) + "spec.json"), kMaterial[0].second);
        QCOMPARE(TestSupport::readFile(KxDirHelper::materialDir(lesson->id()) + "originalCoursewares/a.pptx"),
            kMaterial[1].second);
        // materialExists fetches the material alone; the record stays in the cloud until
        // recordExists asks for it.
        QVERIFY(!QFile::exists(KxDirHelper::recordDir(lesson->id()) + "data.json"));
        // The transfer object is let go once the download has ended, so a null pointer here means
        // that nothing is running.
        QVERIFY(!lesson->transfer());

        // The record follows; the material is now taken from the cache.
        sim.clearRequests();
        // True means that the report is here or its fetching was taken on, not that the files have
        // arrived. failedDownload gets true as well.
        QVERIFY(lesson->recordExists(true));
        QVERIFY(waitForTransferEnd(lesson.data()));
        QCOMPARE(lesson->uploadState(), kComplete);
        // The one request is for the record; fetching the material again would make it two.
        QCOMPARE(sim.requests("files", "Download").size(), 1);
        QCOMPARE(
            TestSupport::readFile(KxDirHelper::recordDir(lesson->id()) + "data.json"), kRecord[0].second);
        QVERIFY(!strings(states).contains(kFail));
    }

    // recordExists with the archives cached (no download) and the folders in various states.
    void recordExistsMatrix_data()
    {
        QTest::addColumn<QString>("material"); // "unpacked", "cached" or "none"
        QTest::addColumn<QString>("record"); // as material, or "hostile"
        // With delay the files are made ready but no preview is opened, so "previewed" is false in
        // the delayed rows even though they end complete.
        QTest::addColumn<bool>("delay");
        QTest::addColumn<bool>("unzipping");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("state");
        // Whether the lesson's evaluation is open and published once everything has ended.
        QTest::addColumn<bool>("previewed");
        QTest::addColumn<bool>("report");
        QTest::newRow("both unpacked") << "unpacked"
                                       << "unpacked" << false << false << true << kComplete << true << true;
        QTest::newRow("both unpacked, delayed")
            << "unpacked"
            << "unpacked" << true << false << true << kComplete << false << true;
        // The files are all there, but a running unpacking makes recordExists refuse: it returns
        // false, leaves the state unknown and opens no preview.
        QTest::newRow("both unpacked while unpacking")
            << "unpacked"
            << "unpacked" << false << true << false << "kUnKnown" << false << true;
        QTest::newRow("both cached") << "cached"
                                     << "cached" << false << false << true << kComplete << true << true;
        QTest::newRow("both cached, delayed")
            << "cached"
            << "cached" << true << false << true << kComplete << false << true;
        // The two archives are handled independently: an unpacked material does not stop the
        // cached record from being unpacked.
        QTest::newRow("record only cached")
            << "unpacked"
            << "cached" << false << false << true << kComplete << true << true;
        // A lesson never finished nor uploaded has no report yet: nothing is fetched or failed.
        QTest::newRow("nothing anywhere")
            << "none"
            << "none" << false << false << false << "kUnKnown" << false << false;
        QTest::newRow("material only, never finished")
            << "unpacked"
            << "none" << false << false << false << "kUnKnown" << false << false;
        // The call still returns true, because the bad entry is noticed only when the archive is
        // unpacked. The failure shows in the final state.
        QTest::newRow("hostile record archive")
            << "cached"
            << "hostile" << false << false << true << kFail << false << true;
    }
    void recordExistsMatrix()
    {
        QFETCH(QString, material);
        QFETCH(QString, record);
        QFETCH(bool, delay);
        QFETCH(bool, unzipping);
        QSharedPointer<ProbeLesson> lesson(new ProbeLesson);
        lesson->setId(QUuid::createUuid());
        lesson->setCreatorId(account);
        // The folder is created beside the lesson's own folder, where a stray file can be looked
        // for afterwards.
        QTemporaryDir outside(KxDirHelper::courseDir(lesson->id()) + "../outside-XXXXXX");
        // From record/ the first step up reaches the lesson's folder and the second the folder
        // above it, so the entry points into the temporary folder created above.
        const QString escape = "../../" + QFileInfo(outside.path()).fileName() + "/evil.txt";
        // "unpacked" also falls through to the last line and gets a cached archive, so no row has
        // a reason to download.
        auto archiveOf = [&](const QString& kind, const QVector<ZipTools::Entry>& entries) {
            if (kind == "none")
                return QUuid();
            // The harmless data.json comes before the escaping entry. Its absence at the end shows
            // that the entries before the refused one are dropped too.
            if (kind == "hostile")
                return cacheArchive({ { "data.json", "{}" }, { escape, "evil" } });
            return cacheArchive(entries);
        };
        setFileIds(lesson.data(), archiveOf(material, kMaterial), archiveOf(record, kRecord));
        // One file is enough for "unpacked": the presence of spec.json, and of data.json for the
        // record, is what counts as having the folder.
        if (material == "unpacked")
            QVERIFY(TestSupport::writeFile(
                KxDirHelper::materialDir(lesson->id()) + "spec.json", kMaterial[0].second));
        if (record == "unpacked")
            QVERIFY(TestSupport::writeFile(
                KxDirHelper::recordDir(lesson->id()) + "data.json", kRecord[0].second));
        lesson->setUnzipping(unzipping);
        // Another lesson's evaluation is published first. That makes "left as it was"
        // distinguishable from "cleared" in the checks below.
        KxCourseDetails other;
        other.setId(QUuid::createUuid());
        other.Evaluate(); // what "evaluationModel" names before
        // A QPointer turns null if the other model is destroyed, so the later comparison does not
        // use a dangling pointer.
        QPointer<KXEvaluationModel> before
            = qobject_cast<KXEvaluationModel*>(KxCourseDetails::publishedEvaluationModel());
        LogReader::Mark mark;

        QTEST(lesson->hasReport(), "report");
        QTEST(lesson->recordExists(delay), "result");
        QFETCH(bool, report);
        // An undelayed call switches the published model before it returns. While the archives are
        // still packed both sides are null, which shows that the other lesson's model has gone.
        if (!delay && report)
            QCOMPARE(qobject_cast<KXEvaluationModel*>(KxCourseDetails::publishedEvaluationModel()),
                qobject_cast<KXEvaluationModel*>(lesson->evaluationModel()));
        if (unzipping)
            lesson->setUnzipping(false); // no task stands behind the state to end it
        QVERIFY(waitForTransferEnd(lesson.data()));
        QTEST(lesson->uploadState(), "state");
        QFETCH(bool, previewed);
        if (previewed) {
            QVERIFY(qobject_cast<KXEvaluationModel*>(lesson->evaluationModel()));
            QCOMPARE(qobject_cast<KXEvaluationModel*>(KxCourseDetails::publishedEvaluationModel()),
                qobject_cast<KXEvaluationModel*>(lesson->evaluationModel()));
            // The value comes from kRecord's data.json, whether that was written directly or
            // unpacked from the cached archive.
            QCOMPARE(qobject_cast<KXEvaluationModel*>(lesson->evaluationModel())->tickCount(), 42);
        } else {
            QVERIFY(!qobject_cast<KXEvaluationModel*>(lesson->evaluationModel()));
            // Without a preview the outcome depends on the row. A delayed call or a lesson without
            // a report leaves the other model published; the hostile archive and the refused call
            // (no delay, with a report) leave null.
            QCOMPARE(qobject_cast<KXEvaluationModel*>(KxCourseDetails::publishedEvaluationModel()),
                delay || !report ? before.data() : nullptr);
        }
        if (unzipping)
            QVERIFY(!mark.since().filter("material and record can not ready, unziping").isEmpty());
        // This holds for every row: what was not on disk was in the cache or had no file id at
        // all.
        QVERIFY(sim.requests("files", "Download").isEmpty());
        // Nothing lands outside the lesson's folders, and a failed unpacking leaves no marker.
        QVERIFY(QDir(outside.path()).isEmpty());
        if (record == "hostile")
            QVERIFY(!QFile::exists(KxDirHelper::recordDir(lesson->id()) + "data.json"));
        // The names begin with a dot and count as hidden, so without QDir::Hidden the list would
        // be empty whatever was left behind.
        QStringList temporaries = QDir(KxDirHelper::courseDir(lesson->id()))
                                      .entryList(QDir::AllEntries | QDir::Hidden)
                                      .filter(".unpack-");
        QVERIFY2(temporaries.isEmpty(), qPrintable(temporaries.join(' ')));
    }

    // A failed download leaves the archives alone and unpacks nothing.
    void failedDownload()
    {
        QSharedPointer<KxCourseDetails> lesson(new KxCourseDetails);
        lesson->setId(QUuid::createUuid());
        lesson->setCreatorId(account);
        setFileIds(lesson.data(), QUuid::createUuid(), QUuid::createUuid()); // unknown to the cloud
        LogReader::Mark mark;
        // The ids look valid, so the download is taken on; that the cloud does not know them comes
        // out later as kFail.
        QVERIFY(lesson->recordExists(false));
        QCOMPARE(lesson->uploadState(), kDownloadIng);
        QVERIFY(lesson->transfer());
        QVERIFY(waitForTransferEnd(lesson.data()));
        QCOMPARE(lesson->uploadState(), kFail);
        QVERIFY(!lesson->transfer());
        QVERIFY(mark.since().filter("unzip finish").isEmpty());
        // Two archives are missing but only one was asked for: after the first failure the second
        // is not tried.
        QCOMPARE(sim.requests("files", "Download").size(), 1);
    }

    // While a download runs, no upload, second download or unpacking of the lesson starts; the
    // refused opening runs once the download has ended.
    void downloadExcludesOtherTransfers()
    {
        auto lesson = lessonInTheCloud("独占");
        QVERIFY(lesson);
        // The download is answered normally, but only after releaseHeld, which gives the test a
        // fixed moment at which it is certainly running.
        sim.scriptNext("files", "Download", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        QVERIFY(!lesson->materialExists());
        // The calls below must meet a running download, so the test waits until the request has
        // reached the simulator.
        QTRY_COMPARE_WITH_TIMEOUT(sim.heldCount(), 1, 20000);
        lesson->upload();
        // This call is remembered rather than dropped: nobody calls recordExists again, yet the
        // record arrives below.
        QVERIFY(lesson->recordExists(true));
        QVERIFY(!lesson->materialExists());
        QCOMPARE(lesson->uploadState(), kDownloadIng);
        QCOMPARE(sim.releaseHeld(), 1);
        // The file is awaited first because the record's download begins only after the material's
        // has ended. Waiting for the transfer alone could stop between the two.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(KxDirHelper::recordDir(lesson->id()) + "data.json"), 20000);
        QVERIFY(waitForTransferEnd(lesson.data()));
        QCOMPARE(lesson->uploadState(), kComplete);
        // The lesson is registered already, so an upload would have shown itself as an Update.
        QVERIFY(sim.requests("course", "Update").isEmpty());
        const auto downloads = sim.requests("files", "Download");
        // The first request is the held material, the second the record of the remembered call.
        QCOMPARE(downloads.size(), 2);
        QCOMPARE(downloads.last().inputs.value("fileId").toString(),
            noBraces(cloudsim::courseRecordFiles(sim, lesson->id(), account).recordFileGuid));
    }

    // Only what a download fetched is unpacked; a cached record archive waits for the next call.
    void cachedRecordStaysPacked()
    {
        auto lesson = lessonInTheCloud("半缓存");
        QVERIFY(lesson);
        const auto cloud = cloudsim::courseRecordFiles(sim, lesson->id(), account);
        // Placed under the record's cloud id, the archive counts as downloaded, so only the
        // material is missing.
        QVERIFY(QFile::copy(recordArchive(lesson->id()),
            KxDirHelper::downloaderDir() + noBraces(cloud.recordFileGuid) + ".zip"));
        QVERIFY(lesson->recordExists(false));
        QVERIFY(waitForTransferEnd(lesson.data()));
        QCOMPARE(lesson->uploadState(), kComplete);
        QCOMPARE(sim.requests("files", "Download").size(), 1);
        QVERIFY(QFile::exists(KxDirHelper::materialDir(lesson->id()) + "spec.json"));
        QVERIFY(!QFile::exists(KxDirHelper::recordDir(lesson->id()) + "data.json"));
        QVERIFY(!qobject_cast<KXEvaluationModel*>(lesson->evaluationModel())); // the preview found no record

        // With nothing left to download, this call unpacks the cached record and opens the
        // preview.
        QVERIFY(lesson->recordExists(false));
        QVERIFY(waitForTransferEnd(lesson.data()));
        QCOMPARE(lesson->uploadState(), kComplete);
        // The requests were not cleared in between, so one still means the material's download
        // from the first call.
        QCOMPARE(sim.requests("files", "Download").size(), 1);
        QVERIFY(qobject_cast<KXEvaluationModel*>(lesson->evaluationModel()));
        QCOMPARE(qobject_cast<KXEvaluationModel*>(lesson->evaluationModel())->tickCount(), 42);
    }

    // A lesson destroyed while its archives are unpacked: the files still arrive, the outcome is
    // dropped.
    void destroyedDuringUnpacking()
    {
        auto lesson = QSharedPointer<KxCourseDetails>::create();
        lesson->setId(QUuid::createUuid());
        lesson->setCreatorId(account);
        setFileIds(lesson.data(), cacheArchive(kMaterial), cacheArchive(kRecord));
        // The path is worked out now because the lesson is gone when it is needed.
        const QString data = KxDirHelper::recordDir(lesson->id()) + "data.json";
        LogReader::Mark mark;
        QVERIFY(lesson->recordExists(true));
        // Unpacking counts as a transfer even though nothing is downloaded.
        QVERIFY(lesson->transferInProgress());
        lesson.reset(); // before the worker's result can come back to this thread
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(data), 20000);
        // The file can appear before the worker's result is delivered; the pause gives a late
        // result time to show in the log.
        QTest::qWait(100);
        QVERIFY(mark.since().filter("uploadState is kDownloadComplete").isEmpty());
    }

    // A lesson saved and uploaded from one data folder is merged into another data folder's
    // lesson list (a second process on the same emulator), opened there, and arrives whole.
    void twoDataFolders()
    {
        // The Chinese file name checks that names survive zipping and unpacking in another
        // process.
        QMap<QString, QByteArray> material { { "spec.json", R"({"courseDetails":{}})" },
            { "originalCoursewares/课件.pptx", ZipTools::randomBytes(300000, 1) } };
        // The clip travels as the finished record's: a mark's board data file names it.
        const QString board = "{0000000a-0000-4000-8000-000000000000}.json";
        const QJsonObject mark { { "mutidatafile",
            QJsonObject { { "path", "mutidata" }, { "name", board } } } };
        const QByteArray data
            = QJsonDocument(QJsonObject { { "evaluationRecord",
                                QJsonObject { { "tickCount", 7 }, { "records", QJsonArray { mark } } } } })
                  .toJson(QJsonDocument::Compact);
        // The empty file has to arrive too: the final comparison would miss its key otherwise.
        QMap<QString, QByteArray> record { { "data.json", data },
            { "mutidata/" + board, R"({"videoData":[{"url":"1.mp4"}]})" },
            { "video/1.mp4", ZipTools::randomBytes(200000, 2) }, { "image/empty.txt", "" } };
        auto lesson = lessonWithFiles("两台电脑", material, record);
        lesson->upload();
        QVERIFY(waitForTransferEnd(lesson.data()));
        QCOMPARE(lesson->uploadState(), QString("kUploadSuccess"));

        QTemporaryDir otherData;
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // On Linux Qt derives its data location from this variable, so the child gets its own
        // database, cache and lesson folders.
        env.insert("XDG_DATA_HOME", otherData.path());
        // The second machine's own session of the account.
        env.insert("VELMORA_TEST_AUTHORIZATION", QString::fromLatin1(cloudsim::signInForTests(sim, account)));
        // The simulator lives in this process, so its certificate has to be handed over as text.
        env.insert("VELMORA_TEST_CERTIFICATE", QString::fromLatin1(sim.certificate().toPem()));
        second.setProcessEnvironment(env);
        QSignalSpy finished(&second, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
        // The order of the arguments is what secondMachine reads by index: port, account, lesson
        // id.
        second.start(QCoreApplication::applicationFilePath(),
            { "--second-machine", QString::number(sim.port()), QString::number(account),
                lesson->id().toString() });
        QVERIFY(second.waitForStarted(10000));
        // The spy's wait keeps this process's event loop running while the child works against the
        // simulator here.
        if (!finished.wait(60000)) {
            second.kill();
            second.waitForFinished(5000);
            QFAIL("the second process did not end");
        }
        const QByteArray out = second.readAllStandardOutput();
        // The exit code, from 2 to 6, tells which step of secondMachine stopped.
        QVERIFY2(second.exitCode() == 0, out.constData());
        // Other output may come first, so only the last line is taken as the folder.
        const QString otherLesson = QString::fromUtf8(out).trimmed().split('\n').last();
        // Makes sure that the comparison below is between two folders and not of this one with
        // itself.
        QVERIFY(otherLesson.startsWith(otherData.path()));
        const auto here = lessonFiles(KxDirHelper::courseDir(lesson->id()));
        // Two empty maps would be equal as well, so the presence of the two large files is checked
        // first.
        QVERIFY(
            here.contains("material/originalCoursewares/课件.pptx") && here.contains("record/video/1.mp4"));
        QCOMPARE(lessonFiles(otherLesson), here);
    }
};

// The second machine: signs in as the account with its own data folder, merges the account's
// lesson pages, opens the lesson and prints its lesson folder.
static int secondMachine(const QStringList& args)
{
    // Index 0 is the program and 1 the switch; port, account and lesson id follow. Each failing
    // step below returns a code of its own.
    if (args.size() < 5)
        return 2;
    useShippedTemplate();
    const int account = args.at(3).toInt();
    const QUuid lessonId(args.at(4));
    KxAccountDetails::instance()->setAccountId(account);
    const QString address = "http://127.0.0.1:" + args.at(2);
    const QList<QSslCertificate> certificate = cloudtrust::fromPem(qgetenv("VELMORA_TEST_CERTIFICATE"));
    // The steps run in order and stop at the first failure. downloader::Init reports success as 0,
    // the other two as true.
    if (!velmora::Init("127.0.0.1", args.at(2).toInt(), certificate)
        || downloader::Init(KxDirHelper::downloaderDir(), address, certificate) != 0 || !Synch::Init())
        return 3;
    // The two libraries keep their tokens and sessions separately, so both are set before the
    // first request.
    velmora::SetAppToken("dGVzdHRva2Vu");
    downloader::SetAppToken("dGVzdHRva2Vu");
    velmora::SetAuthorization(qgetenv("VELMORA_TEST_AUTHORIZATION"));
    downloader::SetAuthorization(qgetenv("VELMORA_TEST_AUTHORIZATION"));

    bool answered = false;
    // Stays at -1 if the answer is missing or a refusal, which ends in exit code 4 just like a
    // failed save.
    int merged = -1;
    const QDateTime begin = QDateTime::fromMSecsSinceEpoch(0);
    const QDateTime end;
    // The test's account is new and holds one lesson, so the first page is enough.
    const int index = 1;
    const int size = 1000;
    // The callback writes to locals by reference, so this function waits in the loop below instead
    // of returning.
    velmora::syncdata::LoadCourseListByAccount({}, &account, &begin, &end, &index, &size,
        [&](velmora::SharedPointer<velmora::InvokeResultOfSyncPagedListOfSyncCourseInfo> result) {
            answered = true;
            if (result && result->getSuccess()) {
                KxCourseDBHelper helper;
                helper.setAccountId(account);
                merged = helper.Save(account, result->getData());
            }
        });
    QElapsedTimer timer;
    timer.start();
    // qWait runs the event loop, without which the answer could not be delivered.
    while (!answered && timer.elapsed() < 20000)
        QTest::qWait(10);
    // The list is searched with a lesson that has nothing but the id.
    KxCourseDetails probe;
    probe.setId(lessonId);
    const int row = KxCourseModel::instance()->indexOf(&probe);
    if (merged != 0 || row < 0)
        return 4;
    auto lesson = KxCourseModel::instance()->at(row);
    // The merged lesson must count as the account's own and as known to the cloud, or it could not
    // be opened like one saved here.
    if (!lesson->isPrivate() || lesson->onlyInHere())
        return 5;
    // The results of these calls are ignored: the first is false while the download starts, and
    // failures or timeouts show in the state checked below.
    lesson->materialExists();
    waitForTransferEnd(lesson.data(), 30000);
    // Asked for only after the material has ended, so that each call starts its own transfer.
    lesson->recordExists(true);
    waitForTransferEnd(lesson.data(), 30000);
    if (lesson->uploadState() != kComplete)
        return 6;
    // The parent takes this last line of output as the folder to compare.
    std::printf("%s\n", qPrintable(KxDirHelper::courseDir(lessonId)));
    disconnect();
    return 0;
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // value(1) gives an empty string when there is no argument, so an ordinary test run passes
    // without a length check.
    if (app.arguments().value(1) == "--second-machine")
        return secondMachine(app.arguments());
    TestKxCourseOpen test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kxcourseopen.moc"
