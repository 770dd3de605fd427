#include "core/kxdirhelper.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxcoursesaver.h"
#include "lessons/kxcourseupdater.h"
#include "lessons/kxlessoncloudprobe.h"
#include "lessons/kxmaterialconfig.h"
#include "lessons/transferfixture.h"

namespace {
// The lessons archive their records through it.
const KxLessonEvaluationsProvider g_evaluations;
} // namespace

#include "evaluationrun.h"
#include "fullfolder.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryFile>

using namespace LessonFixture;
using namespace TransferFixture;

namespace {
const QString kSuccess = QStringLiteral("kUploadSuccess");

QString idText(const QUuid& id)
{
    return id.toString();
}

QVariantMap courseRow(int account, const QUuid& id)
{
    return rows(account, QString("SELECT * FROM KxCourse WHERE Id = '%1'").arg(idText(id))).value(0);
}

QString materialSpecOf(int account, const QUuid& id)
{
    return rows(account,
        QString("SELECT MaterialContentSpec FROM KxCourseRecord WHERE CourseGuid = '%1' AND CreatorId = %2")
            .arg(idText(id))
            .arg(account))
        .value(0)
        .value("MaterialContentSpec")
        .toString();
}

// A material configuration with one deck.
QJsonObject configWithDeck()
{
    return QJsonObject { { KxMaterialConfig::originalCoursewaresKey,
        QJsonArray { QJsonObject { { "name", "三角形.pptx" }, { "path", "originalCoursewares" } } } } };
}
} // namespace

// What the teacher saved of her lessons against the account's synchronisation rounds, with real
// uploads, against the embedded emulator: unsent changes, withdrawals and deletes that fail.
class TestKxLessonSync : public QObject {
    Q_OBJECT
    cloudsim::CloudSim sim;
    int account = 0;
    KxCourseModel* model = KxCourseModel::instance();
    KxCourseDBHelper helper;

    // One synchronisation round of the account; whether it ended.
    bool round() { return syncRound(account); }
    bool uploaded(KxCourseDetails* lesson)
    {
        lesson->upload();
        return waitForTransferEnd(lesson) && lesson->uploadStatus() == kSuccess;
    }
    int rowOf(const QUuid& id) const
    {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->at(row)->id() == id)
                return row;
        }
        return -1;
    }
    KxCourseModel::LessonPtr listed(const QUuid& id) const { return model->at(rowOf(id)); }
    // A lesson saved and listed as the lesson page leaves a new one (only here).
    QSharedPointer<KxCourseDetails> savedLesson(const QString& name)
    {
        auto lesson = lessonWithFiles(name, { { "spec.json", "{}" } }, {});
        if (helper.SaveCourse(lesson.data()) != 0)
            return {};
        model->append(lesson);
        return lesson;
    }

    // The teacher's second device: a process with a home of its own against the same emulator,
    // signed in to the same account. Runs one round and the step; its result words.
    // meanwhile: called while the device runs, as the emulator answers; true kills it (SIGKILL)
    // at once, and the device's words are then "killed".
    QString otherDevice(const QStringList& step, const std::function<bool()>& meanwhile = {})
    {
        if (!pem.isOpen()) {
            pem.open();
            pem.write(sim.certificate().toPem());
            pem.flush();
        }
        QProcess device;
        device.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        device.start(QCoreApplication::applicationDirPath() + "/velmora_devicechild",
            QStringList { TestSupport::shippedAppDir(), QString("velmora-device2-%1").arg(account),
                sim.host(), QString::number(sim.port()), pem.fileName(),
                QString::fromLatin1(cloudsim::signInForTests(sim, account)), QString::number(account) }
                + step);
        // The emulator answers on this thread's event loop: it runs while the device works.
        QElapsedTimer timer;
        timer.start();
        while (device.state() != QProcess::NotRunning && timer.elapsed() < 120000) {
            QTest::qWait(20);
            if (meanwhile && device.state() == QProcess::Running && meanwhile()) {
                device.kill();
                device.waitForFinished();
                return "killed";
            }
        }
        if (device.state() != QProcess::NotRunning) {
            device.kill();
            device.waitForFinished();
            return "timed out";
        }
        const QStringList lines = QString::fromUtf8(device.readAllStandardOutput()).split('\n');
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            if (line->startsWith("result: "))
                return line->mid(8);
        }
        return QString("no result (exit %1)").arg(device.exitCode());
    }
    // The cloud's lesson of the id as its store holds it (name and remarks), empty when withdrawn.
    QVariantMap cloudLesson(const QUuid& id)
    {
        QSqlQuery query(sim.database());
        query.prepare("SELECT item, available FROM cloudsim_courses WHERE guid = ?");
        query.addBindValue(idText(id));
        if (!query.exec() || !query.next() || query.value(1).toInt() == 0)
            return {};
        return QJsonDocument::fromJson(query.value(0).toByteArray()).object().toVariantMap();
    }
    // The cloud's update time of the lesson, in ms since the epoch.
    qint64 cloudUpdateTime(const QUuid& id)
    {
        QSqlQuery query(sim.database());
        query.prepare("SELECT updateTime FROM cloudsim_courses WHERE guid = ?");
        query.addBindValue(idText(id));
        return query.exec() && query.next() ? query.value(0).toLongLong() : -1;
    }
    // Every listed lesson whose name begins with the given one.
    QList<KxCourseModel::LessonPtr> listedNamed(const QString& name) const
    {
        QList<KxCourseModel::LessonPtr> out;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->at(row)->courseName().startsWith(name))
                out.append(model->at(row));
        }
        return out;
    }
    QTemporaryFile pem;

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
        helper.setAccountId(account);
        model->Clear();
        sim.clearRequests();
    }
    void cleanupTestCase()
    {
        model->Clear();
        disconnect();
    }

    // A lesson saved here and not uploaded since keeps what was saved through every round (also
    // a round that fails while offline, and a restart before the next one); it goes up with the
    // next upload. The favourite mark is this machine's alone: no round takes it away, whichever
    // came first, the mark or the upload, and also once every change went up.
    void unsentChangesSurviveRounds_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("restart"); // offline round and restart before the round
        QTest::newRow("name") << "name" << false;
        QTest::newRow("remark") << "remark" << false;
        QTest::newRow("a deck added") << "deck" << false;
        QTest::newRow("name, offline round and restart") << "name" << true;
        QTest::newRow("a deck added, offline round and restart") << "deck" << true;
        QTest::newRow("favourite marked, then uploaded") << "favourite first" << false;
        QTest::newRow("uploaded, favourite marked, uploaded again") << "favourite later" << false;
        QTest::newRow("favourite, restart") << "favourite later" << true;
    }
    void unsentChangesSurviveRounds()
    {
        QFETCH(QString, change);
        QFETCH(bool, restart);
        auto lesson = savedLesson("同步前的名字");
        QVERIFY(lesson);
        const QUuid id = lesson->id();
        QCOMPARE(helper.SetMaterialContentSpec(account, id, QJsonDocument(QJsonObject())), 0);
        const bool favourite = change.startsWith("favourite");
        if (change == "favourite first")
            model->changeFavorite(lesson.data());
        // Uploaded: the next round's page carries the lesson as uploaded.
        QVERIFY(uploaded(lesson.data()));

        const QString spec
            = QString::fromUtf8(QJsonDocument(configWithDeck()).toJson(QJsonDocument::Compact));
        if (change == "name")
            lesson->setCourseName("改过的名字");
        if (change == "remark")
            lesson->setRemark("改过的备注");
        if (change == "deck")
            QCOMPARE(helper.SetMaterialContentSpec(account, id, QJsonDocument(configWithDeck())), 0);
        if (change == "favourite later") {
            model->changeFavorite(lesson.data());
            QVERIFY(uploaded(lesson.data()));
        }
        if (favourite) {
            // Every change went up: the mark alone is this machine's.
            helper.SetNeedUpload(id, false);
        } else {
            // As the lesson page saves: what is saved here waits for the next upload.
            lesson->setNeedUpload(true);
            QCOMPARE(helper.SaveCourse(lesson.data()), 0);
            QCOMPARE(courseRow(account, id).value("NeedUpload").toInt(), 1);
        }
        const QVariantMap saved = courseRow(account, id);
        const QString savedSpec = materialSpecOf(account, id);
        if (restart) {
            sim.scriptNext(
                "syncdata", "LoadCourseListByAccount", cloudsim::ScriptedAnswer::dropConnection(), 2);
            QVERIFY(round());
            model->Clear();
            lesson.reset();
            helper.GetAll();
        }

        QVERIFY(round());
        if (favourite)
            QCOMPARE(courseRow(account, id).value("IsFavorite").toInt(), 1);
        else
            QCOMPARE(courseRow(account, id), saved);
        QCOMPARE(materialSpecOf(account, id), savedSpec);
        const auto row = listed(id);
        QVERIFY(row);
        QCOMPARE(row->courseName(), saved.value("Name").toString());
        QCOMPARE(row->remark(), saved.value("Remark").toString());
        QCOMPARE(row->isFavorite(), favourite);
        if (favourite)
            return;

        // The next upload takes them up, and later rounds keep them.
        sim.clearRequests();
        QVERIFY(uploaded(row.data()));
        const QJsonObject item = sim.requests("course", "Update").value(0).inputs.value("item").toObject();
        QCOMPARE(item.value("name").toString(), saved.value("Name").toString());
        QCOMPARE(item.value("remarks").toString(), saved.value("Remark").toString());
        const QJsonObject resource
            = sim.requests("evaluationinfo", "SetResource").value(0).inputs.value("item").toObject();
        QCOMPARE(resource.value("contents").toString(), change == "deck" ? spec : QString("{}"));
        QVERIFY(round());
        QCOMPARE(courseRow(account, id).value("Name"), saved.value("Name"));
        QCOMPARE(courseRow(account, id).value("Remark"), saved.value("Remark"));
        QCOMPARE(materialSpecOf(account, id), savedSpec);
    }

    // One teacher, two devices. The second renames the lesson and uploads; this one holds an
    // unsent remark made on the version before. Neither replaces the other, whichever road meets
    // the cloud's new version first (this device's upload, or its round): the cloud's version keeps
    // the lesson's id and the second device's name, this device's work becomes a second lesson
    // named as its copy, and the words say so. The copy then goes up as a lesson of its own.
    void editsInTwoPlacesAreBothKept_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("this device uploads") << "upload";
        QTest::newRow("this device's round") << "round";
    }
    void editsInTwoPlacesAreBothKept()
    {
        QFETCH(QString, road);
        auto lesson = savedLesson("两处的课");
        QVERIFY(lesson);
        const QUuid id = lesson->id();
        QVERIFY(uploaded(lesson.data()));
        QCOMPARE(otherDevice({ "rename", idText(id), "另一台改的名字" }).left(14), kSuccess);
        QCOMPARE(cloudLesson(id).value("name").toString(), QString("另一台改的名字"));

        lesson->setRemark("这台改的备注");
        lesson->setNeedUpload(true);
        QCOMPARE(helper.SaveCourse(lesson.data()), 0);
        sim.clearRequests();
        if (road == "upload") {
            lesson->upload();
            QVERIFY(waitForTransferEnd(lesson.data()));
            QCOMPARE(lesson->uploadStatus(), QString("kUploadFailed"));
            QVERIFY2(lesson->uploadFailure().contains("本机副本"), qPrintable(lesson->uploadFailure()));
            // Nothing of this device replaced the cloud's lesson.
            QVERIFY(sim.requests("course", "Update").isEmpty());
        } else {
            QVERIFY(round());
        }
        QCOMPARE(cloudLesson(id).value("name").toString(), QString("另一台改的名字"));
        QCOMPARE(cloudLesson(id).value("remarks").toString(), QString("备注"));

        // Listed twice, each named so that the teacher sees which is which.
        const auto theCloud = listed(id);
        QVERIFY(theCloud);
        QCOMPARE(theCloud->courseName(), QString("另一台改的名字"));
        QCOMPARE(theCloud->needUpload(), false);
        QVERIFY2(theCloud->cloudNote().contains("《两处的课 (本机副本 "), qPrintable(theCloud->cloudNote()));
        const auto copies = listedNamed("两处的课 (本机副本 ");
        QCOMPARE(copies.size(), 1);
        const auto copy = copies.first();
        QVERIFY(copy->id() != id);
        QCOMPARE(copy->remark(), QString("这台改的备注"));
        QCOMPARE(copy->onlyInHere(), true);
        QCOMPARE(courseRow(account, copy->id()).value("Remark").toString(), QString("这台改的备注"));
        QCOMPARE(courseRow(account, id).value("Name").toString(), QString("另一台改的名字"));
        QCOMPARE(courseRow(account, id).value("NeedUpload").toInt(), 0);
        // The work's files went with it; the cloud's version is downloaded when it is opened.
        QVERIFY(QFileInfo(KxDirHelper::materialDir(copy->id()) + "spec.json").isFile());
        QVERIFY(!QFileInfo::exists(KxDirHelper::materialDir(id) + "spec.json"));

        // Later rounds change neither; the copy uploads as a lesson of its own.
        QVERIFY(round());
        QCOMPARE(listedNamed("两处的课 (本机副本 ").size(), 1);
        QVERIFY(uploaded(copy.data()));
        QCOMPARE(cloudLesson(copy->id()).value("remarks").toString(), QString("这台改的备注"));
        QCOMPARE(cloudLesson(id).value("name").toString(), QString("另一台改的名字"));
        // The second device now sees both.
        QCOMPARE(otherDevice({ "sync" }), QString("synced 2"));
    }

    // One teacher evaluates one lesson to 结束 on both devices, each from the lesson as it was
    // before either record: the other device's upload comes first. Neither finished record replaces
    // the other, whichever road meets the other's record here: this device's upload, its round,
    // or the round that took the other's record into the rows before this evaluation ended (its
    // archive not downloaded). The cloud's lesson keeps the other record under its name; this
    // device's becomes a lesson of its own named as its copy, which goes up with its record. After
    // a round each device shows both lessons with their records.
    void finishedRecordsInTwoPlacesAreBothKept_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("this device uploads") << "upload";
        QTest::newRow("this device's round") << "round";
        QTest::newRow("finished after a round took the other's") << "finished after a round";
        // The first upload meets a full disk under the account's database: it keeps both records
        // as they are and says so; the next one, with room again, keeps both.
        QTest::newRow("finished after a round, full disk at the upload") << "full disk";
    }
    void finishedRecordsInTwoPlacesAreBothKept()
    {
        QFETCH(QString, road);
        FullFolder disk;
        if (road == "full disk") {
            const QString refused = disk.mount(KxSQLLiteDBManager::accountFolder(account));
            if (!refused.isEmpty())
                QSKIP(qPrintable(refused));
            road = "finished after a round";
        }
        const QString name = "两处评课";
        auto lesson = savedLesson(name);
        QVERIFY(lesson);
        const QUuid id = lesson->id();
        QVERIFY2(uploaded(lesson.data()), qPrintable(lesson->uploadFailure()));
        QVERIFY(round());
        if (road != "finished after a round")
            QVERIFY(EvaluationRun::finish(*listed(id), 3));

        const QString other = otherDevice({ "evaluate", idText(id), "2" });
        QVERIFY2(other.startsWith(kSuccess), qPrintable(other));
        const QUuid otherRecord = cloudsim::courseRecordFiles(sim, id, account).recordFileGuid;
        QVERIFY(!otherRecord.isNull());

        if (road == "finished after a round") {
            QVERIFY(round());
            QVERIFY(EvaluationRun::finish(*listed(id), 3));
        }
        QCOMPARE(EvaluationRun::marksHere(id), 3);
        QCOMPARE(listed(id)->needUpload(), true);
        sim.clearRequests();
        if (road == "round") {
            QVERIFY(round());
        } else {
            const auto here = listed(id);
            if (disk.mounted()) {
                QVERIFY(disk.fill());
                here->upload();
                QVERIFY(waitForTransferEnd(here.data()));
                QCOMPARE(here->uploadStatus(), QString("kUploadFailed"));
                QVERIFY2(here->uploadFailure().contains("保持原样"), qPrintable(here->uploadFailure()));
                QVERIFY(sim.requests("evaluationinfo", "SetRecord").isEmpty());
                QCOMPARE(EvaluationRun::marksHere(id), 3);
                disk.drain();
            }
            here->upload();
            QVERIFY(waitForTransferEnd(here.data()));
            QCOMPARE(here->uploadStatus(), QString("kUploadFailed"));
            QVERIFY2(here->uploadFailure().contains("本机副本"), qPrintable(here->uploadFailure()));
        }
        // Nothing of this device reached the cloud's lesson.
        QVERIFY(sim.requests("evaluationinfo", "SetRecord").isEmpty());
        QCOMPARE(cloudsim::courseRecordFiles(sim, id, account).recordFileGuid, otherRecord);

        const auto copies = listedNamed(name + " (本机副本 ");
        QCOMPARE(copies.size(), 1);
        const auto copy = copies.first();
        QCOMPARE(EvaluationRun::marksHere(copy->id()), 3);
        QVERIFY2(listed(id)->cloudNote().contains(copy->courseName()), qPrintable(listed(id)->cloudNote()));
        QVERIFY2(uploaded(copy.data()), qPrintable(copy->uploadFailure()));
        const QUuid copyRecord = cloudsim::courseRecordFiles(sim, copy->id(), account).recordFileGuid;
        QVERIFY(!copyRecord.isNull());
        QVERIFY(copyRecord != otherRecord);
        QCOMPARE(cloudsim::courseRecordFiles(sim, id, account).recordFileGuid, otherRecord);

        // Both devices show both records after a round: this one downloads the other's.
        QVERIFY(round());
        const auto cloudsLesson = listed(id);
        QVERIFY(cloudsLesson->hasReport());
        cloudsLesson->recordExists(true);
        QVERIFY(waitForTransferEnd(cloudsLesson.data()));
        QCOMPARE(EvaluationRun::marksHere(id), 2);
        QCOMPARE(EvaluationRun::marksHere(copy->id()), 3);
        QCOMPARE(otherDevice({ "show" }), QString("%1=3|%2=2").arg(copy->courseName(), name));
    }

    // Another device's write that lands between this device's upload and its look at the version
    // it wrote is not taken for this device's own: this device's next edit, made on its version,
    // meets the other's write as a change of the cloud (both kept) instead of replacing it.
    void aWriteBeforeTheLookIsNotOwn()
    {
        auto lesson = savedLesson("传后另一台改");
        QVERIFY(lesson);
        const QUuid id = lesson->id();
        QVERIFY2(uploaded(lesson.data()), qPrintable(lesson->uploadFailure()));
        QVERIFY(round());
        lesson->setRemark("这台第一次");
        lesson->setNeedUpload(true);
        QCOMPARE(helper.SaveCourse(lesson.data()), 0);
        // The look before the update is answered; the look after it waits for the other device,
        // which the client waits for as long as it needs.
        sim.scriptNext("syncdata", "LoadCourseListByAccount", cloudsim::ScriptedAnswer::real());
        sim.scriptNext(
            "syncdata", "LoadCourseListByAccount", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        velmora::SetTimeout(600000);
        lesson->upload();
        QTRY_COMPARE_WITH_TIMEOUT(sim.heldCount(), 1, 60000);
        QCOMPARE(cloudLesson(id).value("remarks").toString(), QString("这台第一次"));
        const QString other = otherDevice({ "remark", idText(id), "另一台的备注" });
        QCOMPARE(sim.releaseHeld(), 1);
        QVERIFY(waitForTransferEnd(lesson.data(), 60000));
        velmora::SetTimeout(0);
        QVERIFY2(other.startsWith(kSuccess), qPrintable(other));
        QCOMPARE(lesson->uploadStatus(), kSuccess);

        lesson->setRemark("这台第二次");
        lesson->setNeedUpload(true);
        QCOMPARE(helper.SaveCourse(lesson.data()), 0);
        lesson->upload();
        QVERIFY(waitForTransferEnd(lesson.data()));
        QVERIFY2(lesson->uploadFailure().contains("本机副本"), qPrintable(lesson->uploadFailure()));
        QCOMPARE(cloudLesson(id).value("remarks").toString(), QString("另一台的备注"));
        const auto copies = listedNamed("传后另一台改 (本机副本 ");
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies.first()->remark(), QString("这台第二次"));
    }

    // The second device is killed (SIGKILL) after its upload registered the lesson and before its
    // look at the version it wrote was answered. Started again, it knows the write as its own: one
    // lesson, nothing kept twice, its edit in the cloud and on this device after a round.
    void aKillBeforeTheLookLosesNothing()
    {
        auto lesson = savedLesson("传完就断");
        QVERIFY(lesson);
        const QUuid id = lesson->id();
        QVERIFY2(uploaded(lesson.data()), qPrintable(lesson->uploadFailure()));
        // The device's round reads two pages and its upload looks once before the update: the
        // look after the update is held.
        sim.scriptNext("syncdata", "LoadCourseListByAccount", cloudsim::ScriptedAnswer::real(), 3);
        sim.scriptNext(
            "syncdata", "LoadCourseListByAccount", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        const QString killed
            = otherDevice({ "remark", idText(id), "断之前的备注" }, [this] { return sim.heldCount() == 1; });
        QCOMPARE(killed, QString("killed"));
        QCOMPARE(cloudLesson(id).value("remarks").toString(), QString("断之前的备注"));
        QCOMPARE(sim.releaseHeld(), 1);

        const QString sent = otherDevice({ "send" });
        QVERIFY2(sent.isEmpty() || sent.startsWith(kSuccess), qPrintable(sent));
        QCOMPARE(otherDevice({ "sync" }), QString("synced 1"));
        QCOMPARE(cloudLesson(id).value("remarks").toString(), QString("断之前的备注"));
        QVERIFY(round());
        QCOMPARE(listed(id)->remark(), QString("断之前的备注"));
        QCOMPARE(listedNamed("传完就断").size(), 1);
    }

    // An upload whose look at the cloud meets more changed lessons than one page holds many times
    // over reads every page: the lesson goes up, and the base it records is its own write.
    void manyChangesSinceTheBaseAreRead()
    {
        auto lesson = savedLesson("很多改动之后");
        QVERIFY(lesson);
        const QUuid id = lesson->id();
        QVERIFY2(uploaded(lesson.data()), qPrintable(lesson->uploadFailure()));
        QVERIFY(round());
        // Lessons of the account changed since this one's base, more than twenty pages of them.
        const int changed = 20 * KxLessonCloudProbe::Walk::kPageSize + 1;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(sim.database().transaction());
        for (int i = 0; i < changed; ++i) {
            velmora::SharedPointer<velmora::CourseItem> item;
            velmora::CreateCourseItem(item.out());
            item->setGuid(QUuid::createUuid());
            item->setName(QString("别的课%1").arg(i));
            item->setAccountId(account);
            QVERIFY(cloudsim::putCourse(sim, item, QDateTime::fromMSecsSinceEpoch(now + i)));
        }
        QVERIFY(sim.database().commit());

        lesson->setRemark("很多改动之后的备注");
        lesson->setNeedUpload(true);
        QCOMPARE(helper.SaveCourse(lesson.data()), 0);
        // A page dropped part way (the connection closed twice, so that the client's retry fails
        // too) leaves the window unknown: nothing goes up, and the words say why.
        sim.scriptNext("syncdata", "LoadCourseListByAccount", cloudsim::ScriptedAnswer::real(), 4);
        sim.scriptNext("syncdata", "LoadCourseListByAccount", cloudsim::ScriptedAnswer::dropConnection(), 2);
        lesson->upload();
        QVERIFY(waitForTransferEnd(lesson.data(), 900000));
        QCOMPARE(lesson->uploadStatus(), QString("kUploadFailed"));
        QCOMPARE(lesson->uploadFailure(), QString("连接不到云端"));
        QCOMPARE(cloudLesson(id).value("remarks").toString(), QString("备注"));

        sim.clearRequests();
        lesson->upload();
        QVERIFY(waitForTransferEnd(lesson.data(), 900000));
        QCOMPARE(lesson->uploadStatus(), kSuccess);
        QCOMPARE(lesson->uploadFailure(), QString());
        QCOMPARE(cloudLesson(id).value("remarks").toString(), QString("很多改动之后的备注"));
        // Both looks read the whole window, before the update and after it.
        QVERIFY(sim.requests("syncdata", "LoadCourseListByAccount").size() > 2 * 20);
        QCOMPARE(helper.CloudBase(id).toMSecsSinceEpoch(), cloudUpdateTime(id));
    }

    // The answer to a finished record's registration is lost on its way back (the cloud holds the
    // archive). The next upload knows the cloud's record as this device's own: it goes up as the
    // lesson itself, with no copy, and the record the cloud holds is the one finished here.
    void aLostRecordAnswerIsOwnRecord()
    {
        auto lesson = savedLesson("记录答复丢了");
        QVERIFY(lesson);
        const QUuid id = lesson->id();
        QVERIFY2(uploaded(lesson.data()), qPrintable(lesson->uploadFailure()));
        QVERIFY(round());
        QVERIFY(EvaluationRun::finish(*listed(id), 3));
        sim.scriptNext("evaluationinfo", "SetRecord", cloudsim::ScriptedAnswer::answerLost(), 2);
        const auto here = listed(id);
        here->upload();
        QVERIFY(waitForTransferEnd(here.data()));
        QCOMPARE(here->uploadStatus(), QString("kUploadFailed"));
        QVERIFY(!cloudsim::courseRecordFiles(sim, id, account).recordFileGuid.isNull());

        QVERIFY2(uploaded(here.data()), qPrintable(here->uploadFailure()));
        QVERIFY(round());
        QCOMPARE(listedNamed("记录答复丢了").size(), 1);
        QCOMPARE(otherDevice({ "show" }), QString("记录答复丢了=3"));
    }

    // This device's own uploads are never taken for another's writes: edited and uploaded again
    // and again (with a round between, or none), it stays one lesson and every upload goes up.
    void ownUploadsAreNoConflict_data()
    {
        QTest::addColumn<bool>("roundBetween");
        QTest::newRow("no round between") << false;
        QTest::newRow("a round between") << true;
    }
    void ownUploadsAreNoConflict()
    {
        QFETCH(bool, roundBetween);
        auto lesson = savedLesson("只在这台改");
        QVERIFY(lesson);
        for (int i = 0; i < 3; ++i) {
            lesson->setRemark(QString("第 %1 次").arg(i));
            lesson->setNeedUpload(true);
            QCOMPARE(helper.SaveCourse(lesson.data()), 0);
            QVERIFY2(uploaded(lesson.data()), qPrintable(lesson->uploadFailure()));
            QCOMPARE(cloudLesson(lesson->id()).value("remarks").toString(), QString("第 %1 次").arg(i));
            if (roundBetween)
                QVERIFY(round());
        }
        QCOMPARE(listedNamed("只在这台改").size(), 1);
        QCOMPARE(rows(account, "SELECT Id FROM KxCourse").size(), 1);
    }

    // The second device deletes the lesson while this one holds an unsent edit: the edit, the
    // lesson and its record rows stay here, marked and said to be deleted in the cloud, at the
    // round and at an upload made before it. The first 上传 after says so; the next adds the work
    // to the cloud anew, under an id of its own.
    void deletedElsewhereKeepsUnsentWork_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("round first") << "round";
        QTest::newRow("upload first") << "upload";
    }
    void deletedElsewhereKeepsUnsentWork()
    {
        QFETCH(QString, road);
        auto lesson = savedLesson("别处删了");
        QVERIFY(lesson);
        const QUuid id = lesson->id();
        QVERIFY(uploaded(lesson.data()));
        QCOMPARE(otherDevice({ "delete", idText(id) }), KxCourseModel::kDeleteSuccess);
        QVERIFY(cloudLesson(id).isEmpty());

        lesson->setRemark("删之前没传的备注");
        lesson->setNeedUpload(true);
        QCOMPARE(helper.SaveCourse(lesson.data()), 0);
        const int records
            = rows(account, QString("SELECT * FROM KxCourseRecord WHERE CourseGuid = '%1'").arg(idText(id)))
                  .size();
        QVERIFY(records > 0);
        if (road == "round") {
            QVERIFY(round());
            QCOMPARE(courseRow(account, id).value("Remark").toString(), QString("删之前没传的备注"));
            QCOMPARE(
                rows(account, QString("SELECT * FROM KxCourseRecord WHERE CourseGuid = '%1'").arg(idText(id)))
                    .size(),
                records);
            QVERIFY(listed(id));
            QCOMPARE(listed(id)->deletedInCloud(), true);
            QVERIFY2(listed(id)->cloudNote().contains("云端删除"), qPrintable(listed(id)->cloudNote()));
        }
        lesson->upload();
        QVERIFY(waitForTransferEnd(lesson.data()));
        QCOMPARE(lesson->uploadStatus(), QString("kUploadFailed"));
        QVERIFY2(lesson->uploadFailure().contains("云端删除"), qPrintable(lesson->uploadFailure()));
        QCOMPARE(lesson->deletedInCloud(), true);
        QCOMPARE(courseRow(account, id).value("Remark").toString(), QString("删之前没传的备注"));
        QVERIFY(round());
        QVERIFY(listed(id));

        // Asked once; the next 上传 adds it anew.
        QVERIFY2(uploaded(lesson.data()), qPrintable(lesson->uploadFailure()));
        QVERIFY(lesson->id() != id);
        QCOMPARE(lesson->deletedInCloud(), false);
        QCOMPARE(cloudLesson(lesson->id()).value("remarks").toString(), QString("删之前没传的备注"));
        QVERIFY(courseRow(account, id).isEmpty());
        QCOMPARE(courseRow(account, lesson->id()).value("Remark").toString(), QString("删之前没传的备注"));
        QVERIFY(round());
        QCOMPARE(listedNamed("别处删了").size(), 1);
    }

    // An evaluation kept for later (保留并返回) of an uploaded lesson that the other device then
    // deletes: the round keeps the lesson, marked and told as deleted in the cloud, and 继续 still
    // finds its running record.
    void aKeptEvaluationOfALessonDeletedElsewhereStays()
    {
        auto lesson = savedLesson("评到一半别处删了");
        QVERIFY(lesson);
        const QUuid id = lesson->id();
        QVERIFY(uploaded(lesson.data()));
        const QString running = KxDirHelper::recordDir(id) + KXEvaluationModel::runningFileName();
        {
            KXEvaluationModel evaluation(id, account);
            evaluation.start(1, 10);
            evaluation.add();
            evaluation.setTickCount(30);
            evaluation.add();
            QVERIFY(evaluation.keepForLater());
        }
        QVERIFY(QFileInfo(running).isFile());
        QCOMPARE(otherDevice({ "delete", idText(id) }), KxCourseModel::kDeleteSuccess);
        QVERIFY(round());
        QVERIFY2(QFileInfo(running).isFile(), "the kept evaluation's running record went with the round");
        QVERIFY(listed(id));
        QCOMPARE(listed(id)->deletedInCloud(), true);
        QVERIFY2(listed(id)->cloudNote().contains("云端删除"), qPrintable(listed(id)->cloudNote()));
        KXEvaluationModel resumed(id, account);
        QVERIFY(resumed.interrupted());
        // Rounds after it keep it the same way.
        QVERIFY(round());
        QVERIFY(listed(id));
        QCOMPARE(listed(id)->deletedInCloud(), true);
    }

    // A record evaluated again after its upload (unsent) is what opening the lesson shows: the
    // uploaded archive is the record's base, not newer, and is not downloaded over it. A record
    // that is gone here is downloaded again, and one unchanged since its upload stays as it is.
    void anUploadedRecordNeverReplacesANewerOne_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("evaluated again, unsent") << "again" << false;
        QTest::newRow("unchanged since the upload") << "unchanged" << false;
        QTest::newRow("record gone here") << "gone" << true;
    }
    void anUploadedRecordNeverReplacesANewerOne()
    {
        QFETCH(QString, after);
        QFETCH(bool, downloaded);
        auto lesson
            = lessonWithFiles("重新评课", { { "spec.json", "{}" } }, { { "data.json", "{\"marks\":2}" } });
        QCOMPARE(helper.SaveCourse(lesson.data()), 0);
        model->append(lesson);
        QVERIFY2(uploaded(lesson.data()), qPrintable(lesson->uploadFailure()));
        const QString data = KxDirHelper::recordDir(lesson->id()) + "data.json";
        if (after == "again") {
            TestSupport::writeFile(data, "{\"marks\":3}");
            helper.SetNeedUpload(lesson->id(), true);
            lesson->setNeedUpload(true);
        } else if (after == "gone") {
            QVERIFY(QFile::remove(data));
        }
        sim.clearRequests();
        QVERIFY(lesson->recordExists(false));
        QVERIFY(waitForTransferEnd(lesson.data()));
        QCOMPARE(sim.requests("files", "Download").isEmpty(), !downloaded);
        QCOMPARE(
            TestSupport::readFile(data), QByteArray(after == "again" ? "{\"marks\":3}" : "{\"marks\":2}"));
    }

    // Data an earlier version left: it never cleared NeedUpload after an upload and kept no base.
    // At this version's first start a step asks for the whole lesson list again, and the merge
    // compares each such row with the cloud's copy: an uploaded lesson unchanged reads 已上传 (and
    // takes the cloud's later version); one edited here since, or elsewhere, is kept beside the
    // cloud's version, never sent over it. The step runs once, and again after a kill before its
    // end.
    void rowsAnEarlierVersionLeftUnsent_data()
    {
        QTest::addColumn<bool>("killedBefore"); // a start killed before the step ended
        QTest::newRow("first start") << false;
        QTest::newRow("a start killed before the step ended") << true;
    }
    void rowsAnEarlierVersionLeftUnsent()
    {
        QFETCH(bool, killedBefore);
        auto unchanged = lessonWithFiles("旧版传过", { { "spec.json", "{}" } }, { { "data.json", "{}" } });
        auto elsewhere = lessonWithFiles("旧版传过别处改", { { "spec.json", "{}" } }, {});
        auto here = lessonWithFiles("旧版传过本机改", { { "spec.json", "{}" } }, {});
        for (const auto& l : { unchanged, elsewhere, here }) {
            QCOMPARE(helper.SaveCourse(l.data()), 0);
            model->append(l);
            QVERIFY2(uploaded(l.data()), qPrintable(l->uploadFailure()));
        }
        QVERIFY(round());
        QCOMPARE(otherDevice({ "remark", idText(elsewhere->id()), "别处改的备注" }).left(14), kSuccess);
        // As the earlier version leaves them: every row unsent, no base, no step recorded, the
        // windows complete; one lesson edited here and not sent.
        QVERIFY(exec(account, "UPDATE KxCourse SET NeedUpload = 1"));
        QVERIFY(exec(account, "DELETE FROM KxCloudBase"));
        QVERIFY(exec(account, "DELETE FROM KxUpgradeStep"));
        QVERIFY(exec(account,
            QString("UPDATE KxCourse SET Remark = '本机没传的备注' WHERE Id = '%1'")
                .arg(idText(here->id()))));
        if (killedBefore) {
            // The step's transaction never ended: nothing of it stays, it runs at the next start.
            QVERIFY(exec(account, "BEGIN IMMEDIATE"));
            QVERIFY(exec(account, "DELETE FROM KxUserSynRecord"));
            QVERIFY(exec(account, "ROLLBACK"));
        }
        model->Clear();
        helper.GetAll();
        sim.clearRequests();

        QVERIFY(round());
        QCOMPARE(rows(account, "SELECT * FROM KxUpgradeStep").size(), 1);
        QVERIFY(listed(unchanged->id()));
        QCOMPARE(listed(unchanged->id())->needUpload(), false);
        QCOMPARE(courseRow(account, unchanged->id()).value("NeedUpload").toInt(), 0);
        // The other device's edit is the lesson's; nothing of this device went over it. What the
        // row held (an earlier version cannot tell whether it was sent) is kept beside it, named.
        QCOMPARE(courseRow(account, elsewhere->id()).value("Remark").toString(), QString("别处改的备注"));
        QCOMPARE(cloudLesson(elsewhere->id()).value("remarks").toString(), QString("别处改的备注"));
        QCOMPARE(listedNamed("旧版传过别处改 (本机副本 ").size(), 1);
        QCOMPARE(cloudLesson(here->id()).value("remarks").toString(), QString("备注"));
        // The edit here (on the version the cloud still holds) is held, and waits for its upload.
        QCOMPARE(courseRow(account, here->id()).value("Remark").toString(), QString("本机没传的备注"));
        QCOMPARE(courseRow(account, here->id()).value("NeedUpload").toInt(), 1);
        QCOMPARE(listed(here->id())->needUpload(), true);
        QVERIFY(sim.requests("course", "Update").isEmpty());
        // Done once: the next start neither asks again nor duplicates anything; the held edit goes
        // up with its upload.
        QVERIFY(round());
        QCOMPARE(rows(account, "SELECT * FROM KxUpgradeStep").size(), 1);
        QCOMPARE(listedNamed("旧版传过").size(), 4);
        QVERIFY2(uploaded(listed(here->id()).data()), qPrintable(listed(here->id())->uploadFailure()));
        QCOMPARE(cloudLesson(here->id()).value("remarks").toString(), QString("本机没传的备注"));
        // The uploaded lesson with its finished record, edited now, goes up as itself: its record
        // is the cloud's, not another device's.
        const auto sent = listed(unchanged->id());
        sent->setRemark("升级后改的备注");
        sent->setNeedUpload(true);
        QCOMPARE(helper.SaveCourse(sent.data()), 0);
        QVERIFY2(uploaded(sent.data()), qPrintable(sent->uploadFailure()));
        QCOMPARE(cloudLesson(unchanged->id()).value("remarks").toString(), QString("升级后改的备注"));
        QCOMPARE(listedNamed("旧版传过").size(), 4);
    }

    // Random rounds of two devices of one teacher and a colleague: edits here (saved, unsent) and
    // uploads, edits and uploads on the second device, rounds here (some offline), the
    // colleague's 保存 on the shared copy. Each edit appends a word of its own to a remark. After
    // them (and this device's last uploads and round), every word is in the cloud or in a lesson
    // kept here, and no two lessons here share a name: a copy is always named as one.
    void randomRoundsLoseNothing_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : { 7u, 1234u, 99991u })
            QTest::addRow("seed %u", seed) << seed;
    }
    void randomRoundsLoseNothing()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        QList<QUuid> ids;
        for (const char* name : { "随机甲", "随机乙" }) {
            auto l = savedLesson(name);
            QVERIFY(l);
            QVERIFY2(uploaded(l.data()), qPrintable(l->uploadFailure()));
            ids.append(l->id());
        }
        QStringList words;
        int next = 0;
        auto ownListed = [this] {
            QList<KxCourseModel::LessonPtr> own;
            for (int row = 0; row < model->rowCount(); ++row) {
                if (model->at(row)->isPrivate())
                    own.append(model->at(row));
            }
            return own;
        };
        for (int step = 0; step < 12; ++step) {
            const int action = random.bounded(5);
            if (action == 0 || action == 1) {
                const auto own = ownListed();
                const auto l = own.at(random.bounded(own.size()));
                const QString word = QString("本机%1").arg(next++);
                l->setRemark(l->remark() + " " + word);
                l->setNeedUpload(true);
                QCOMPARE(helper.SaveCourse(l.data()), 0);
                words << word;
                if (action == 1) {
                    l->upload();
                    QVERIFY(waitForTransferEnd(l.data()));
                }
            } else if (action == 2) {
                const QString word = QString("另一台%1").arg(next++);
                const QString result
                    = otherDevice({ "append", idText(ids.at(random.bounded(ids.size()))), word });
                QVERIFY2(result.startsWith(kSuccess), qPrintable(result));
                words << word;
            } else if (action == 3) {
                if (random.bounded(2))
                    sim.scriptNext(
                        "syncdata", "LoadCourseListByAccount", cloudsim::ScriptedAnswer::dropConnection(), 2);
                QVERIFY(round());
            } else {
                // The colleague's 保存 of a shared copy is refused and changes nothing.
                auto shared = lesson("同事的共享课", account + 1);
                shared->setIsPrivate(false);
                QCOMPARE(model->saveCourse(shared.data()), int(KxCourseSaver::SharedLesson));
            }
        }
        // This device sends what it holds (a lesson deleted in the cloud asks first), then takes
        // the cloud's versions.
        QVERIFY(round());
        for (const auto& l : ownListed()) {
            if (!l->needUpload() && !l->onlyInHere())
                continue;
            l->upload();
            QVERIFY(waitForTransferEnd(l.data()));
        }
        QVERIFY(round());

        QString everything;
        QSqlQuery query(sim.database());
        QVERIFY(query.exec("SELECT item FROM cloudsim_courses WHERE available = 1"));
        while (query.next())
            everything
                += QJsonDocument::fromJson(query.value(0).toByteArray()).object().value("remarks").toString()
                + "|";
        for (const auto& row : rows(account, "SELECT Remark FROM KxCourse"))
            everything += row.value("Remark").toString() + "|";
        for (const QString& word : words)
            QVERIFY2(everything.contains(word + " ") || everything.contains(word + "|"), qPrintable(word));
        QSet<QString> names;
        for (const auto& row : rows(account, "SELECT Name FROM KxCourse")) {
            const QString name = row.value("Name").toString();
            QVERIFY2(!names.contains(name), qPrintable(name));
            names.insert(name);
        }
    }

    // A lesson deleted here before the answer to its registration came is withdrawn from the
    // cloud; a withdrawal that is refused or lost is asked for again at every round until the
    // cloud answers, and until then no round stores or lists the lesson again.
    void aLostWithdrawalIsRetried_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("refused") << "refused";
        QTest::newRow("connection dropped twice") << "dropped";
        // Asked under the other account's session it would be refused as not its own, for good.
        QTest::newRow("answered while another account is signed in") << "other account";
    }
    void aLostWithdrawalIsRetried()
    {
        QFETCH(QString, failure);
        auto lesson = savedLesson("删了再撤");
        QVERIFY(lesson);
        const QUuid id = lesson->id();
        sim.scriptNext("course", "Add", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        lesson->upload();
        QTRY_COMPARE_WITH_TIMEOUT(sim.heldCount(), 1, 20000);
        model->removeCourse(lesson.data());
        QCOMPARE(model->courseStatus(), KxCourseModel::kDeleteSuccess);
        if (failure == "refused")
            sim.scriptNext("course", "Delete", cloudsim::ScriptedAnswer::refusal(500, "busy", "稍后再试"));
        if (failure == "dropped")
            sim.scriptNext("course", "Delete", cloudsim::ScriptedAnswer::dropConnection(), 2);
        if (failure == "other account")
            QVERIFY(signIn(sim, freshAccount()));
        QCOMPARE(sim.releaseHeld(), 1);
        QVERIFY(waitForTransferEnd(lesson.data()));
        const int failed = failure == "refused" ? 1 : failure == "dropped" ? 2 : 0;
        QTRY_COMPARE_WITH_TIMEOUT(sim.requests("course", "Delete").size(), failed, 20000);
        QTest::qWait(300); // the failure's answer is handled
        if (failure == "other account")
            QVERIFY(signIn(sim, account));

        // The cloud still holds it; the next round asks again and neither stores nor lists it.
        LogReader::Mark mark;
        QVERIFY(round());
        QVERIFY(courseRow(account, id).isEmpty());
        QCOMPARE(rowOf(id), -1);
        QTRY_COMPARE_WITH_TIMEOUT(sim.requests("course", "Delete").size(), failed + 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !mark.since().filter(QString("withdrawal of lesson %1: done").arg(idText(id))).isEmpty(), 20000);
        // Answered: the lesson is withdrawn, and no later round asks again.
        QVERIFY(round());
        QCOMPARE(sim.requests("course", "Delete").size(), failed + 1);
        QVERIFY(courseRow(account, id).isEmpty());
        QCOMPARE(rowOf(id), -1);
    }

    // A delete of the lesson's rows that fails (a refusing statement, a full disk) is reported, and
    // the lesson stays listed and stored (as the next start would list it); once the fault is gone,
    // the same road deletes it. Roads: removeCourse of a lesson only here, and the merge of a round
    // whose page withdraws it.
    void aFailedDeleteIsReported_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("fault"); // the table whose delete statement fails, or a full disk
        for (const char* road : { "removeCourse", "merge" }) {
            QTest::addRow("%s, lesson row refused", road) << road << "KxCourse";
            QTest::addRow("%s, record rows refused", road) << road << "KxCourseRecord";
            QTest::addRow("%s, full disk", road) << road << "full disk";
        }
    }
    void aFailedDeleteIsReported()
    {
        QFETCH(QString, road);
        QFETCH(QString, fault);
        FullFolder disk;
        if (fault == "full disk") {
            const QString refused = disk.mount(KxSQLLiteDBManager::accountFolder(account));
            if (!refused.isEmpty())
                QSKIP(qPrintable(refused));
        }
        auto lesson = savedLesson("删不掉");
        QVERIFY(lesson);
        const QUuid id = lesson->id();
        if (road == "merge") {
            // Registered, then withdrawn in the cloud (from another machine of the account).
            QVERIFY(uploaded(lesson.data()));
            QVERIFY(round());
            bool answered = false;
            velmora::course::Delete(
                {}, { id }, [&answered](velmora::SharedPointer<velmora::InvokeResultOfInt32> r) {
                    answered = r && r->getSuccess();
                });
            QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
        }
        if (fault == "full disk")
            QVERIFY(disk.fill());
        else
            QVERIFY(exec(account,
                QString("CREATE TRIGGER keep BEFORE DELETE ON %1 BEGIN SELECT RAISE(ABORT, 'kept'); END")
                    .arg(fault)));
        const auto stored = [this, id] {
            return rows(account, QString("SELECT Id FROM KxCourse WHERE Id = '%1'").arg(idText(id))).size()
                + rows(account,
                    QString("SELECT RecordId FROM KxCourseRecord WHERE CourseGuid = '%1'").arg(idText(id)))
                      .size();
        };
        QCOMPARE(stored(), 2);

        const auto act = [&] {
            if (road == "removeCourse") {
                model->setCourseStatus(KxCourseModel::kNormal);
                model->removeCourse(lesson.data());
                return model->courseStatus() == KxCourseModel::kDeleteSuccess;
            }
            LogReader::Mark mark;
            return round()
                && mark.since().filter("KxCourseDBHelper::Save, delete KxCourse DB failed!").isEmpty();
        };
        QVERIFY(!act());
        if (road == "removeCourse")
            QCOMPARE(model->courseStatus(), KxCourseModel::kDeleteFailed);
        QCOMPARE(stored(), 2);
        QVERIFY(rowOf(id) >= 0);
        // The failed page is asked for again, and fails again while the fault lasts.
        QVERIFY(!act());
        QCOMPARE(stored(), 2);

        if (fault == "full disk")
            disk.drain();
        else
            QVERIFY(exec(account, "DROP TRIGGER keep"));
        QVERIFY(act());
        QCOMPARE(stored(), 0);
        QCOMPARE(rowOf(id), -1);
    }
};

QTEST_GUILESS_MAIN(TestKxLessonSync)
#include "tst_kxlessonsync.moc"
