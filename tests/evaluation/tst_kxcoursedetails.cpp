/*
 * Drives a lesson object through its public calls and checks what shows outside it: signals, log
 * lines, database rows, the QML context property and the downloader. One QML engine serves the
 * whole run, while the account is renewed for each test, so rows and folders of one test do not
 * reach the next. Models are released through deferred deletion, so the tests flush those events
 * by hand before they check that a model is gone. Log checks set a mark just before the call and
 * read only the lines written since. The transfer test runs against an in-process cloud simulator.
 */
#include "core/kxqmlcontext.h"
#include "core/logreader.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcourserecordprofilemodel.h"
#include "lessons/lessonfixture.h"
#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/cloudsim.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

namespace {
// The lessons open their evaluations and archive their records through it.
const KxLessonEvaluationsProvider g_evaluations;
} // namespace

using namespace LessonFixture;

namespace {
const int kSignedIn = 5;

// Delivers pending deleteLater() requests at once. Test bodies run outside a spinning event loop,
// so without this a model scheduled for deletion would still be alive when its QPointer is
// checked.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

// The lesson object: its properties and setter rules, its evaluation model, its database-backed
// operations and its transfer.
class TestKxCourseDetails : public QObject {
    Q_OBJECT
    TestSupport::WarningRecorder warnings;
    // Shared by the tests; its root context is where a published evaluation model becomes visible
    // to QML.
    std::unique_ptr<QQmlEngine> engine;
    // Set anew by init() and used as creator id, database owner and signed-in user.
    int account = 0;

    // Reads the model back the way QML would find it, by name in the root context. An unset or
    // null property comes out as nullptr, so "nothing published" can be compared directly.
    QObject* publishedProperty() const
    {
        return engine->rootContext()->contextProperty("evaluationModel").value<QObject*>();
    }

private slots:
    // The engine must be registered before a lesson publishes its model, because
    // publishedProperty() looks in this engine's root context.
    void initTestCase()
    {
        useShippedTemplate();
        engine = std::make_unique<QQmlEngine>();
        KxQmlContext::setEngine(engine.get());
    }
    // Warnings are cleared first, so anything the account switch itself reports already counts
    // against the test that follows.
    void init()
    {
        warnings.clear();
        account = freshAccount();
        KxAccountDetails::instance()->setAccountId(account);
    }
    // Deferred deletes run before the warnings are judged, so a warning raised while a model is
    // destroyed still fails the test that left it behind.
    void cleanup()
    {
        runDeferredDeletes();
        QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join('\n')));
    }
    // Unpublishes while the engine still lives, so the context is not left to be changed after it
    // is destroyed.
    void cleanupTestCase()
    {
        KxCourseDetails::PublishEvaluationModel(nullptr);
        engine.reset();
    }

    // A new lesson has needUpload and onlyInHere set, yet its uploadState is kUnKnown: the state
    // is not derived from the flags until a setter runs.
    void defaults_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("isFavorite") << QByteArray("isFavorite") << QVariant(false);
        QTest::newRow("needUpload") << QByteArray("needUpload") << QVariant(true);
        QTest::newRow("onlyInHere") << QByteArray("onlyInHere") << QVariant(true);
        QTest::newRow("isPrivate") << QByteArray("isPrivate") << QVariant(true);
        QTest::newRow("creatorId") << QByteArray("creatorId") << QVariant(-1);
        QTest::newRow("uploadState") << QByteArray("uploadState") << QVariant("kUnKnown");
        QTest::newRow("uploadStatus") << QByteArray("uploadStatus") << QVariant("kNormal");
        QTest::newRow("creatorName") << QByteArray("creatorName") << QVariant(QString());
        QTest::newRow("createDateTime") << QByteArray("createDateTime") << QVariant(QDateTime());
        QTest::newRow("updateDateTime") << QByteArray("updateDateTime") << QVariant(QDateTime());
    }
    void defaults()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        KxCourseDetails lesson;
        QCOMPARE(lesson.property(property.constData()), value);
    }

    // Each value differs from the default, otherwise the first write would be no change and no
    // signal would come. Creator id 0 is included because it must count as different from the
    // default -1.
    void plainSettersEmitOnChange_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("isFavorite") << QByteArray("isFavorite") << QVariant(true);
        QTest::newRow("createDateTime")
            << QByteArray("createDateTime") << QVariant(QDateTime::currentDateTime());
        QTest::newRow("updateDateTime")
            << QByteArray("updateDateTime") << QVariant(QDateTime::currentDateTime());
        QTest::newRow("creatorName") << QByteArray("creatorName") << QVariant("张三");
        QTest::newRow("isPrivate") << QByteArray("isPrivate") << QVariant(false);
        QTest::newRow("creatorId 0") << QByteArray("creatorId") << QVariant(0);
    }
    // The notify signal is looked up through the meta-object, so one body serves properties of
    // different types.
    void plainSettersEmitOnChange()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        KxCourseDetails lesson;
        const QMetaProperty meta
            = lesson.metaObject()->property(lesson.metaObject()->indexOfProperty(property));
        QSignalSpy changed(&lesson, meta.notifySignal());
        LogReader::Mark mark;
        QVERIFY(lesson.setProperty(property.constData(), value));
        // Writing the same value again is accepted but must not emit, hence one signal after two
        // writes.
        QVERIFY(lesson.setProperty(property.constData(), value));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first(), value);
        // These setters write no log line, unlike the ones tested by transferSetters().
        QVERIFY(mark.since().isEmpty());
    }

    // The lesson keeps a creator id of its own beside the one in KXEvaluationAttribute. After
    // setCreatorId(12) the lesson answers 12 while a base reference still answers -1, so the type
    // through which the id is read matters. Going from 0 back to -1 is an ordinary change and
    // emits.
    void creatorIdHidesTheBase()
    {
        KxCourseDetails lesson;
        QSignalSpy changed(&lesson, &KxCourseDetails::creatorIdChanged);
        lesson.setCreatorId(0);
        lesson.setCreatorId(-1);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).first().toInt(), -1);
        lesson.setCreatorId(12);
        QCOMPARE(static_cast<KXEvaluationAttribute&>(lesson).creatorId(), -1);
        QCOMPARE(lesson.property("creatorId").toInt(), 12);
    }

    // The four setters that take part in the transfer states.
    void transferSetters_data()
    {
        QTest::addColumn<QString>("startState");
        QTest::addColumn<QString>("call"); // setter:value
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("stateSignals");
        // Signals of needUpload, onlyInHere and uploadStatus added together; a row calls one
        // setter, so the sum shows whether its own value changed.
        QTest::addColumn<int>("flagSignals");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("needUpload false")
            << "kUnKnown"
            << "needUpload:0"
            << "kDontNeedUpload" << 1 << 1
            << "KxCourseDetails::setNeedUpload, need_upload_ is 1 ;needUpload is 0";
        // A running download or upload keeps its state: the flag changes and is signalled, but
        // uploadState does not move.
        QTest::newRow("needUpload while downloading")
            << "kDownloadIng"
            << "needUpload:0"
            << "kDownloadIng" << 0 << 1 << "need_upload_ is 1 ;needUpload is 0";
        QTest::newRow("needUpload while uploading")
            << "kUploading"
            << "needUpload:0"
            << "kUploading" << 0 << 1 << "need_upload_ is 1 ;needUpload is 0";
        // The state is derived even when the flag keeps its value: needUpload stays 1 with no flag
        // signal, yet kUnKnown becomes kNeedUpload.
        QTest::newRow("needUpload same value")
            << "kUnKnown"
            << "needUpload:1"
            << "kNeedUpload" << 1 << 0 << "need_upload_ is 1 ;needUpload is 1";
        // Unlike needUpload, onlyInHere does not spare a running transfer: kDownloadIng is
        // replaced by kNeedUpload although the flag was already 1.
        QTest::newRow("onlyInHere same value overwrites the state")
            << "kDownloadIng"
            << "onlyInHere:1"
            << "kNeedUpload" << 1 << 0
            << "KxCourseDetails::setOnlyInHere, only_in_here_ is 1 ;onlyInHere is 1";
        QTest::newRow("onlyInHere false while uploading")
            << "kUploading"
            << "onlyInHere:0"
            << "kDontNeedUpload" << 1 << 1 << "only_in_here_ is 1 ;onlyInHere is 0";
        QTest::newRow("uploadState same text")
            << "kNeedUpload"
            << "uploadState:kNeedUpload"
            << "kNeedUpload" << 0 << 0
            << "KxCourseDetails::setUploadState, upload_state_ is kNeedUpload ;uploadState is kNeedUpload";
        // uploadStatus and uploadState are independent: the status moves from kNormal to
        // kUploading and the state stays kUnKnown.
        QTest::newRow("uploadStatus")
            << "kUnKnown"
            << "uploadStatus:kUploading"
            << "kUnKnown" << 0 << 1
            << "KxCourseDetails::setUploadStatus, pre status is kNormal; next status is kUploading";
        QTest::newRow("uploadStatus same text")
            << "kUnKnown"
            << "uploadStatus:kNormal"
            << "kUnKnown" << 0 << 0 << "pre status is kNormal; next status is kNormal";
    }
    void transferSetters()
    {
        QFETCH(QString, startState);
        QFETCH(QString, call);
        KxCourseDetails lesson;
        // The starting state is set before the spies and the log mark exist, so its own signal and
        // log line are not counted.
        lesson.setUploadState(startState);
        QSignalSpy states(&lesson, &KxCourseDetails::uploadStateChanged);
        QSignalSpy needUpload(&lesson, &KxCourseDetails::needUploadChanged);
        QSignalSpy onlyInHere(&lesson, &KxCourseDetails::onlyInHereChanged);
        QSignalSpy status(&lesson, &KxCourseDetails::uploadStatusChanged);
        LogReader::Mark mark;
        // "needUpload:0" splits into the setter "needUpload" and the value "0"; for the two flags,
        // "1" means true and other text false.
        const QString setter = call.section(':', 0, 0);
        const QString value = call.section(':', 1);
        if (setter == "needUpload")
            lesson.setNeedUpload(value == "1");
        else if (setter == "onlyInHere")
            lesson.setOnlyInHere(value == "1");
        else if (setter == "uploadState")
            lesson.setUploadState(value);
        else
            lesson.setUploadStatus(value);
        QTEST(lesson.uploadState(), "state");
        QTEST(int(states.count()), "stateSignals");
        QTEST(int(needUpload.count() + onlyInHere.count() + status.count()), "flagSignals");
        QFETCH(QString, logLine);
        const QStringList lines = mark.since();
        // Compares the end of the first line, which lets a row give just the tail of the message.
        // A line is expected even when the value does not change.
        QVERIFY2(!lines.isEmpty() && lines.first().endsWith(logLine), qPrintable(lines.join('\n')));
    }

    // Each Evaluate() builds a new model carrying the lesson's id and creator, and publishes it in
    // place of the previous one. The old model must be gone once deferred deletes have run, so
    // pointers to it must not be kept across a second call.
    void evaluateTwice()
    {
        KxCourseDetails lesson;
        lesson.setId(QUuid::createUuid());
        lesson.setCreatorId(7);
        lesson.Evaluate();
        QPointer<KXEvaluationModel> first = qobject_cast<KXEvaluationModel*>(lesson.evaluationModel());
        QVERIFY(first);
        QCOMPARE(first->courseId(), lesson.id());
        QCOMPARE(first->evaluationAttribute()->creatorId(), 7);
        QCOMPARE(publishedProperty(), first.data());

        lesson.Evaluate();
        QPointer<KXEvaluationModel> second = qobject_cast<KXEvaluationModel*>(lesson.evaluationModel());
        QVERIFY(second && second != first);
        QCOMPARE(publishedProperty(), second.data());
        QCOMPARE(
            qobject_cast<KXEvaluationModel*>(KxCourseDetails::publishedEvaluationModel()), second.data());
        runDeferredDeletes();
        QVERIFY(!first);
        QVERIFY(second);
    }

    // Destroying the lesson must clear the context property straight away, before its model is
    // deleted, so QML is not left with a dangling object.
    void destroyedLessonUnpublishesItsModel()
    {
        QPointer<KXEvaluationModel> model;
        {
            KxCourseDetails lesson;
            lesson.setId(QUuid::createUuid());
            lesson.Evaluate();
            model = qobject_cast<KXEvaluationModel*>(lesson.evaluationModel());
        }
        QCOMPARE(publishedProperty(), nullptr);
        runDeferredDeletes();
        QVERIFY(!model);

        // Another lesson's published model stays published.
        KxCourseDetails other;
        other.setId(QUuid::createUuid());
        other.Evaluate();
        {
            KxCourseDetails lesson;
            lesson.setId(QUuid::createUuid());
            lesson.Evaluate();
            // Publishing again makes the other lesson's model the current one. The inner lesson
            // then dies owning a model that is no longer published, and its destruction must not
            // clear the property.
            other.Evaluate();
        }
        QCOMPARE(publishedProperty(), qobject_cast<KXEvaluationModel*>(other.evaluationModel()));
    }

    // A new model needs both kDownloadComplete and a record file that opens. Parsing is not part
    // of the gate: the garbage file still gives a model, with a tick count of 0.
    void previewGate_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("file"); // "none", "json" or "garbage"
        QTest::addColumn<bool>("hadModel");
        QTest::addColumn<bool>("newModel");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("still downloading") << "kNeedUpload"
                                           << "json" << false << false << "数据还在下载中！！！";
        QTest::newRow("no record file") << "kDownloadComplete"
                                        << "none" << false << false << "打开评课记录失败：";
        // With a model already there, a missing file logs neither success nor failure of opening,
        // and the lesson keeps that model.
        QTest::newRow("no record file, model kept") << "kDownloadComplete"
                                                    << "none" << true << false << "";
        QTest::newRow("record file") << "kDownloadComplete"
                                     << "json" << true << true << "打开评课记录成功：";
        QTest::newRow("unparsable record file") << "kDownloadComplete"
                                                << "garbage" << false << true << "打开评课记录成功：";
    }
    void previewGate()
    {
        QFETCH(QString, state);
        QFETCH(QString, file);
        QFETCH(bool, hadModel);
        QFETCH(bool, newModel);
        QFETCH(QString, logLine);
        KxCourseDetails lesson;
        lesson.setId(QUuid::createUuid());
        const QString path = KxDirHelper::recordDir(lesson.id()) + "data.json";
        if (file == "json")
            QVERIFY(TestSupport::writeFile(path, R"({"evaluationRecord":{"tickCount":61}})"));
        else if (file == "garbage")
            QVERIFY(TestSupport::writeFile(path, "{not json"));
        if (hadModel)
            lesson.Evaluate();
        // Stays null when the lesson had no model, so the later checks on it hold for both kinds
        // of row.
        QPointer<KXEvaluationModel> before = qobject_cast<KXEvaluationModel*>(lesson.evaluationModel());
        lesson.setUploadState(state);

        LogReader::Mark mark;
        lesson.Preview();
        const QStringList lines = mark.since();
        QVERIFY(lines.contains("KxCourseDetails::Preview, 准备开始预览评课记录。。。"));
        if (logLine.isEmpty())
            QVERIFY2(lines.filter("打开评课记录").isEmpty(), qPrintable(lines.join('\n')));
        else
            QVERIFY2(!lines.filter("KxCourseDetails::Preview, " + logLine).isEmpty(),
                qPrintable(lines.join('\n')));
        if (!newModel) {
            // Nothing is published after a Preview() that made no model, even where the earlier
            // Evaluate() had published one. The lesson itself still holds that model, and it
            // survives the deferred deletes.
            QCOMPARE(publishedProperty(), nullptr);
            QCOMPARE(qobject_cast<KXEvaluationModel*>(lesson.evaluationModel()), before.data());
            runDeferredDeletes();
            QCOMPARE(bool(before), hadModel);
            return;
        }
        KXEvaluationModel* model = qobject_cast<KXEvaluationModel*>(lesson.evaluationModel());
        QVERIFY(model && model != before);
        QCOMPARE(publishedProperty(), model);
        // 61 comes from the JSON written above, which proves that the file was read into the
        // model.
        QCOMPARE(model->tickCount(), file == "json" ? 61 : 0);
        runDeferredDeletes();
        QVERIFY(!before);
    }

    // Answers null, without logging, for a missing file, and otherwise a filled-in file
    // description. transfer() relies on this to build its upload list.
    void pathIsExists()
    {
        KxCourseDetails lesson;
        const QString missing = KxDirHelper::dataDir() + "/missing.zip";
        LogReader::Mark mark;
        QVERIFY(!lesson.PathIsExists(missing));
        QVERIFY(mark.since().isEmpty());
        const QString present = KxDirHelper::dataDir() + "/material.zip";
        QVERIFY(TestSupport::writeFile(present, "zip"));
        const auto info = lesson.PathIsExists(present);
        QVERIFY(info);
        QCOMPARE(info->transfer_type(), 2);
        QCOMPARE(info->local_path(), present);
        QCOMPARE(info->category(), 5);
        QCOMPARE(info->priority(), 1);
        QCOMPARE(
            mark.since(), QStringList { "KxCourseDetails::PathIsExists, zip append file_info = " + present });
    }

    // The steps build on each other: isFinish() is false without a row and also with an unfinished
    // row, and turns true only once the helper marks the record finished.
    void databaseOperations()
    {
        KxCourseDetails lesson;
        lesson.setId(QUuid::createUuid());
        lesson.setCourseName("课");
        lesson.setCreatorId(account);
        QVERIFY(!lesson.isFinish()); // no row yet
        lesson.saveJsonToDB();
        QCOMPARE(rows(account, "SELECT * FROM KxCourse").size(), 1);
        QVERIFY(!lesson.isFinish());

        KxCourseRecordProfileModel* profiles = lesson.getCourseRecordProfileModel();
        QAbstractItemModelTester tester(profiles, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(profiles->rowCount(), 0);
        // With C++ ownership the QML engine's garbage collector will not delete a model that the
        // lesson hands out again later.
        QCOMPARE(QQmlEngine::objectOwnership(profiles), QQmlEngine::CppOwnership);

        KxCourseDBHelper helper;
        helper.setAccountId(account);
        QCOMPARE(helper.SetRecordFinished(lesson.id(), account, "完成的记录"), 1);
        QVERIFY(lesson.isFinish());
        // The same model object is returned, now refreshed from 0 rows to 1, so views bound to it
        // stay valid.
        QCOMPARE(lesson.getCourseRecordProfileModel(), profiles);
        QCOMPARE(profiles->rowCount(), 1);
        // 257 is Qt::UserRole + 1, the role under which the model gives the profile object.
        auto* profile = profiles->data(profiles->index(0), 257).value<QObject*>();
        QVERIFY(profile);
        QCOMPARE(profile->property("recordName").toString(), QStringLiteral("完成的记录"));
        QCOMPARE(profile->property("recordGuid").toUuid(), lesson.id());

        QVERIFY(helper.UpdateCourseInfo(nullptr) < 0);
        // The new name was never saved, so reloading brings back the stored one and drops the
        // edit.
        lesson.setCourseName("改了");
        lesson.reloadFromJson();
        QCOMPARE(lesson.courseName(), QStringLiteral("课"));
    }

    // A transfer that ends while the lesson lives reaches its handler; one whose lesson is
    // destroyed first is stopped and its late end is dropped.
    void transfer()
    {
        cloudsim::CloudSim sim;
        QVERIFY(sim.listen());
        QTemporaryDir cache;
        // The simulator has to be listening first, since the downloader is given its address and
        // certificate here.
        QCOMPARE(downloader::Init(cache.path(), sim.address(), { sim.certificate() }), 0L);
        downloader::SetAppToken("dGVzdHRva2Vu");
        downloader::SetAuthorization(cloudsim::signInForTests(sim, account));
        const QString file = KxDirHelper::dataDir() + "/record.zip";
        QVERIFY(TestSupport::writeFile(file, QByteArray(4096, 'r')));

        // The probe lesson only describes the file and is gone on return; the transfer does not
        // depend on it.
        auto makeTransfer = [&] {
            KxCourseDetails probe;
            QVector<downloader::SharedPointer<downloader::FileInfo>> files { probe.PathIsExists(file) };
            KxCourseDetails::Transfer transfer;
            downloader::CreateMultiTransfer(transfer.out(), files);
            return transfer;
        };

        {
            KxCourseDetails lesson;
            QStringList statuses;
            auto transfer = makeTransfer();
            QVERIFY(lesson.StartTransfer(
                transfer, [&](const QString& status, const KxCourseDetails::Transfer& t) {
                    statuses << status;
                    QCOMPARE(t, transfer);
                    // The lesson has already let go of the transfer when the handler runs.
                    QVERIFY(!lesson.transfer());
                }));
            // A lesson runs one transfer at a time; a second start is refused while the first is
            // under way.
            QVERIFY(!lesson.StartTransfer(makeTransfer(), {}));
            QTRY_COMPARE_WITH_TIMEOUT(statuses, QStringList { "completed" }, 10000);
            QVERIFY(!lesson.transfer());
        }

        // Holding the simulator's answer keeps the upload unfinished for as long as the test
        // needs, so the lesson surely dies in the middle of it.
        sim.scriptNext("files", "Upload", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        int handled = 0;
        auto transfer = makeTransfer();
        QStringList ends;
        // Listens on the transfer itself, so its end is seen even after the lesson and its handler
        // are gone.
        connect(transfer.get(), &downloader::Transfer::finished, this, [&](const QString& s) { ends << s; });
        {
            auto lesson = std::make_unique<KxCourseDetails>();
            QVERIFY(lesson->StartTransfer(
                transfer, [&](const QString&, const KxCourseDetails::Transfer&) { ++handled; }));
            // Waits until the upload has reached the simulator; resetting earlier could stop the
            // transfer before it had sent anything.
            QTRY_COMPARE_WITH_TIMEOUT(sim.heldCount(), 1, 10000);
            lesson.reset();
        }
        // A transfer stopped by its lesson's destruction ends as "failed".
        QTRY_COMPARE_WITH_TIMEOUT(ends, QStringList { "failed" }, 10000);
        sim.releaseHeld();
        // Gives the released answer time to arrive, so that a wrongly surviving handler would have
        // its chance to run before the count is checked.
        QTest::qWait(50);
        QCOMPARE(handled, 0);
        // Shuts the downloader down while the simulator and cache folder, both destroyed on
        // return, still exist.
        downloader::Fini();
    }
};

QTEST_MAIN(TestKxCourseDetails)
#include "tst_kxcoursedetails.moc"
