#include "account/kxaccountmanagermodel.h"
#include "account/kxgrouplist.h"
#include "account/kxmemberlist.h"
#include "account/kxorganizelist.h"
#include "app/kxhomepageviewmodel.h"
#include "app/kxmainmodel.h"
#include "app/registerqmltypes.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxlessonevaluationsprovider.h"
#include "lessonfolderfiles.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxcourseupdater.h"
#include "lessons/kxoriginalcoursewaremodel.h"
#include "lessons/transferfixture.h"
#include "platform/cirrolink/evaluationinfo.h"
#include "platform/cloudsim/accountseed.h"
#include "templates/kxindicatorupdater.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {
// The lessons open their evaluations and archive their records through it.
const KxLessonEvaluationsProvider g_evaluations;
} // namespace

using namespace LessonFixture;
using namespace TransferFixture;

namespace {
const int kTeacherA = 3301;
const int kTeacherB = 3302;
const int kOutsider = 3303;
const QString kLessonName = QStringLiteral("分数的意义");

struct Teacher {
    int id;
    const char* name;
    const char* password;
    const char* realName;
};
const Teacher kA { kTeacherA, "wangfang", "a-secret", "王芳" };
const Teacher kB { kTeacherB, "lijun", "b-secret", "李军" };
const Teacher kC { kOutsider, "zhaoqiang", "c-secret", "赵强" };

// A and B teach in one school and one subject group; the outsider teaches at another school.
QJsonObject school()
{
    const auto account = [](const Teacher& t, const char* organization, QJsonArray groups) {
        return QJsonObject { { "name", t.name }, { "password", t.password }, { "id", t.id },
            { "realName", t.realName },
            { "organizations", QJsonArray { QJsonObject { { "name", organization } } } },
            { "groups", groups } };
    };
    return QJsonObject { { "organizations",
                             QJsonArray {
                                 QJsonObject { { "name", "一中" },
                                     { "groups", QJsonArray { QJsonObject { { "name", "数学组" } } } } },
                                 QJsonObject { { "name", "二中" } } } },
        { "accounts",
            QJsonArray { account(kA, "一中", { "数学组" }), account(kB, "一中", { "数学组" }),
                account(kC, "二中", {}) } } };
}

// Every member of the account's organisation list (organisations and their groups) with that id.
QList<KxMemberUiItemPtr> membersWithId(int accountId)
{
    QList<KxMemberUiItemPtr> found;
    for (const KxOrganizeUiItemPtr& organize : KxAccountDetails::instance()->organizeList()->items()) {
        found += organize->memberList()->FindByAccountId(accountId);
        for (const KxGroupUiItemPtr& group : organize->groupList()->items())
            found += group->memberList()->FindByAccountId(accountId);
    }
    return found;
}

int countRows(cloudsim::CloudSim& sim, const QString& sql, int accountId)
{
    QSqlQuery query(sim.database());
    query.prepare(sql);
    query.addBindValue(accountId);
    return query.exec() && query.next() ? query.value(0).toInt() : -1;
}
} // namespace

// The road of a shared lesson between two teachers, each with the program on a machine of its own
// (two data folders), against one emulator: teacher A signs in, makes, evaluates and uploads a
// lesson and shares it from the home page; teacher B's program (a child process) signs in,
// synchronises, finds the lesson and A's message and opens the lesson. A teacher of another
// school cannot be chosen.
class TestShareRoad : public QObject {
    Q_OBJECT
    cloudsim::CloudSim sim;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<KxMainModel> program; // teacher A's
    KxCourseModel::LessonPtr lesson; // A's uploaded lesson, made by the first test that needs it
    QTemporaryDir desktop; // where A keeps the slides before attaching them
    bool m_sharedWithB = false; // the road's share reached B

    KxHomePageViewModel* homePage() const { return program->homePage(); }

    QStringList shareStates(QSignalSpy& spy, int count)
    {
        while (spy.count() < count && spy.wait(60000)) { }
        return strings(spy);
    }

    // A's lesson as A makes it on the lesson page: created, its slides attached, saved, evaluated
    // and uploaded.
    void makeUploadedLesson()
    {
        KxCourseModel* courses = KxCourseModel::instance();
        KxCourseDetails* made = courses->createCourse();
        made->setCourseName(kLessonName);
        made->setTeacherName(QString::fromUtf8(kA.realName));
        made->setSchoolName(QStringLiteral("一中"));
        made->setClassName(QStringLiteral("五年级一班"));
        made->setSubject(QStringLiteral("数学"));
        const QString slides = desktop.filePath("分数.pptx");
        QByteArray slideBytes;
        for (int i = 0; i < 5000; ++i)
            slideBytes += QByteArray::number(i * 7919) + '\0';
        QVERIFY(TestSupport::writeFile(slides, slideBytes));
        QCOMPARE(courses->getOriginalCoursewareModel()->add(QUrl::fromLocalFile(slides)), 0);
        courses->finishCreateCourse();
        const int row = courses->indexOf(made);
        QVERIFY(row >= 0);
        lesson = courses->at(row);

        courses->evaluateCourse(lesson.data());
        KXEvaluationModel* evaluation = qobject_cast<KXEvaluationModel*>(lesson->evaluationModel());
        QVERIFY(evaluation);
        evaluation->start(2, 600);
        QCOMPARE(evaluation->insertRecord(60), 1L);
        QCOMPARE(evaluation->insertRecord(300), 1L);
        evaluation->insertSegment(QStringLiteral("新课导入"));
        evaluation->finish();
        QVERIFY(lesson->isFinish());

        lesson->upload();
        QVERIFY(waitForTransferEnd(lesson.data(), 60000));
        QCOMPARE(lesson->uploadState(), KxCourseDetails::kUploadSuccess);
        QVERIFY(!lesson->onlyInHere());
    }

    // B's program on a machine of its own: the data folder below machine.
    void startColleague(QProcess& child, const QString& machine, const Teacher& t, const QUuid& lessonId)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", machine + "/home");
        env.insert("XDG_DATA_HOME", machine + "/data");
        env.insert("XDG_CONFIG_HOME", machine + "/config");
        env.insert("XDG_CACHE_HOME", machine + "/cache");
        env.insert("VELMORA_TEST_CERTIFICATE", QString::fromLatin1(sim.certificate().toPem()));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationDirPath() + "/velmora_recipientchild",
            { TestSupport::shippedAppDir(), QString::number(sim.port()), t.name, t.password,
                QString::number(t.id), lessonId.toString() });
    }
    // Waits for the program's end; its report.
    void finishColleague(QProcess& child, const QString& machine, QJsonObject* report)
    {
        // The emulator answers in this process: the event loop runs while the child works.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 200000);
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
            qPrintable(QString("exit %1: %2")
                           .arg(child.exitCode())
                           .arg(QString::fromUtf8(child.readAllStandardError()))));
        *report = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
        const QString dataDir = report->value("dataDir").toString();
        QVERIFY2(dataDir.startsWith(machine + "/data/"), qPrintable(dataDir));
    }
    void runColleague(const Teacher& t, const QUuid& lessonId, QJsonObject* report)
    {
        QTemporaryDir machine;
        QProcess child;
        startColleague(child, machine.path(), t, lessonId);
        finishColleague(child, machine.path(), report);
    }

    // The opening of the report: the lesson downloaded and unpacked byte for byte as A made it,
    // and previewed.
    void compareOpened(const QJsonObject& report, const QUuid& id)
    {
        const QJsonObject opened = report.value("open").toObject();
        QCOMPARE(opened.value("state").toString(), KxCourseDetails::kDownloadComplete);
        QVERIFY(opened.value("previewed").toBool());
        QMap<QString, QByteArray> arrived;
        const QJsonObject files = opened.value("files").toObject();
        for (auto it = files.begin(); it != files.end(); ++it)
            arrived.insert(it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()));
        const QMap<QString, QByteArray> sent = lessonFolderFiles(id);
        QVERIFY(sent.contains("material/spec.json"));
        QVERIFY(sent.contains("material/originalCoursewares/分数.pptx"));
        QVERIFY(sent.contains("record/data.json"));
        QCOMPARE(arrived.keys(), sent.keys());
        for (const QString& path : sent.keys())
            QVERIFY2(arrived.value(path) == sent.value(path), qPrintable(path));
    }

private slots:
    void initTestCase()
    {
        useShippedTemplate();
        registerQmlTypes();
        engine = std::make_unique<QQmlEngine>();
        KxQmlContext::setEngine(engine.get());
        QVERIFY(desktop.isValid());
        QVERIFY(connectTo(sim));
        QString error;
        QVERIFY2(cloudsim::seedAccounts(sim, school(), &error), qPrintable(error));

        // A signs in on the sign-in page; the first synchronisation brings the segment set that a
        // saved lesson takes with it.
        QSignalSpy templates(
            KxIndicatorUpdater::instance(kTeacherA).data(), &KxIndicatorUpdater::updatecomplete);
        program = std::make_unique<KxMainModel>(QCoreApplication::instance());
        program->init();
        QSignalSpy signedIn(program->accountManager(), &KxAccountManagerModel::loginSuccess);
        // The sign-in page sets the fields, then signs in with them.
        program->accountManager()->setAccount(kA.name);
        program->accountManager()->setPassword(kA.password);
        program->accountManager()->login(kA.name, kA.password);
        QVERIFY2(signedIn.wait(20000), qPrintable(program->accountManager()->errorInfo()));
        QCOMPARE(signedIn.first().first().toInt(), kTeacherA);
        QVERIFY(homePage());
        QVERIFY(templates.count() > 0 || templates.wait(20000));
    }
    void cleanupTestCase()
    {
        KxCourseDetails::PublishEvaluationModel(nullptr);
        lesson.reset();
        program->accountManager()->logout();
        program.reset();
        disconnect();
        engine.reset();
    }

    void aSharedLessonReachesTheColleague()
    {
        makeUploadedLesson();
        const QUuid id = lesson->id();
        const QUuid record = cloudsim::courseRecordFiles(sim, id, kTeacherA).recordGuid;
        QVERIFY(!record.isNull());

        // B is picked in the share dialog from A's organisations.
        const QList<KxMemberUiItemPtr> colleague = membersWithId(kTeacherB);
        QVERIFY(!colleague.isEmpty());
        KxAccountDetails* details = KxAccountDetails::instance();
        details->organizeList()->changeSelectedState(QVariant::fromValue(colleague.first()));
        QVERIFY(colleague.first()->isSelected());
        details->selectedMemberList()->changeSelectedMember(QVariant::fromValue(colleague.first()));
        QCOMPARE(details->selectedMemberList()->GetAccountIds(), QVector<int>({ kTeacherB }));

        sim.clearRequests();
        QSignalSpy states(homePage(), &KxHomePageViewModel::shareResultChanged);
        homePage()->shareEvaluation(QVariant::fromValue<QObject*>(lesson.data()));
        // The reset timer ends the report; a later share starts from "Share.Init" again.
        QCOMPARE(shareStates(states, 3), QStringList({ "Share.Ing", "Share.Success", "Share.Init" }));
        const auto shares = sim.requests("evaluationinfo", "Share");
        QCOMPARE(shares.size(), 1);
        QCOMPARE(velmora::json::read<QUuid>(shares.first().inputs.value("recordId")), record);
        QCOMPARE(shares.first().inputs.value("accountIds").toArray(), QJsonArray({ kTeacherB }));
        QCOMPARE(cloudsim::callerOf(shares.first(), sim), kTeacherA);

        // The lesson was updated in the cloud on the way: its archives as they are now.
        const cloudsim::CourseRecordFiles cloud = cloudsim::courseRecordFiles(sim, id, kTeacherA);
        QCOMPARE(cloud.recordGuid, record);

        // B's next synchronisation, on B's own machine.
        sim.clearRequests();
        QJsonObject report;
        runColleague(kB, id, &report);
        if (QTest::currentTestFailed())
            return;

        QJsonObject listed;
        for (const QJsonValue& row : report.value("lessons").toArray())
            if (row.toObject().value("id").toString() == id.toString())
                listed = row.toObject();
        QCOMPARE(listed.value("name").toString(), kLessonName);
        QCOMPARE(listed.value("isPrivate").toBool(true), false);
        QCOMPARE(listed.value("creatorId").toInt(), kTeacherA);
        QCOMPARE(listed.value("creatorName").toString(), QString::fromUtf8(kA.realName));

        const QJsonArray messages = report.value("messages").toArray();
        QCOMPARE(messages.size(), 1);
        const QJsonObject message = messages.first().toObject();
        QCOMPARE(message.value("appendId").toInt(), kTeacherA);
        QCOMPARE(QUuid(message.value("appendGuid").toString()), id);
        QVERIFY2(message.value("title").toString().contains(QString::fromUtf8(kA.realName)),
            qPrintable(message.value("title").toString()));
        QVERIFY2(message.value("content").toString().contains(kLessonName),
            qPrintable(message.value("content").toString()));

        // Opened on B's machine: both archives downloaded by B.
        compareOpened(report, id);
        if (QTest::currentTestFailed())
            return;
        QStringList downloaded;
        for (const cloudsim::Request& r : sim.requests("files", "Download")) {
            QCOMPARE(cloudsim::callerOf(r, sim), kTeacherB);
            downloaded << QUuid(r.inputs.value("fileId").toString()).toString();
        }
        downloaded.sort();
        QStringList expected { cloud.resourceFileGuid.toString(), cloud.recordFileGuid.toString() };
        expected.sort();
        QCOMPARE(downloaded, expected);
        m_sharedWithB = true;
    }

    // B's program is killed while the lesson's first archive is on its way; at its next start on
    // the same machine the lesson is listed from B's own tables and opens whole.
    void aColleagueKilledWhileOpeningOpensItAtTheNextStart()
    {
        if (!m_sharedWithB)
            QSKIP("the lesson was not shared with B");
        QTemporaryDir machine;
        sim.scriptNext("files", "Download", cloudsim::ScriptedAnswer::real().heldUntilReleased());
        QProcess first;
        startColleague(first, machine.path(), kB, lesson->id());
        QTRY_VERIFY_WITH_TIMEOUT(sim.heldCount() > 0 || first.state() == QProcess::NotRunning, 200000);
        QCOMPARE(sim.heldCount(), 1);
        first.kill();
        QVERIFY(first.waitForFinished(20000));
        sim.releaseHeld();

        QProcess again;
        QJsonObject report;
        startColleague(again, machine.path(), kB, lesson->id());
        finishColleague(again, machine.path(), &report);
        if (QTest::currentTestFailed())
            return;
        compareOpened(report, lesson->id());
        QCOMPARE(report.value("messages").toArray().size(), 1);
    }

    void aTeacherOutsideTheOrganisationsCannotBeChosen()
    {
        if (!lesson)
            makeUploadedLesson();
        QVERIFY(lesson);
        // Neither A's organisations nor a search of them offers the outsider.
        QVERIFY(membersWithId(kOutsider).isEmpty());
        QSignalSpy searches(homePage(), &KxHomePageViewModel::searchResultChanged);
        homePage()->searchOrganizeInfos(QString::fromUtf8(kC.realName));
        QVERIFY(searches.wait(20000));
        QCOMPARE(homePage()->searchResult(), QStringLiteral("Search.NoResult"));
        QCOMPARE(KxAccountDetails::instance()->searchOrganizeList()->rowCount(), 0);
        homePage()->searchOrganizeInfos(QString::fromUtf8(kB.realName));
        QVERIFY(searches.wait(20000));
        QCOMPARE(homePage()->searchResult(), QStringLiteral("Search.Success"));
        homePage()->resetSearchList();

        // A selection that names the outsider anyway (a stale or crafted pick) is refused by the
        // cloud, and the home page tells the failure.
        auto outsider = KxMemberUiItemPtr::create();
        outsider->setAccountId(kOutsider);
        outsider->setIsSelected(true);
        KxAccountDetails::instance()->selectedMemberList()->changeSelectedMember(
            QVariant::fromValue(outsider));
        sim.clearRequests();
        QSignalSpy states(homePage(), &KxHomePageViewModel::shareResultChanged);
        homePage()->shareEvaluation(QVariant::fromValue<QObject*>(lesson.data()));
        QCOMPARE(shareStates(states, 3), QStringList({ "Share.Ing", "Share.Fail", "Share.Init" }));
        const auto shares = sim.requests("evaluationinfo", "Share");
        QCOMPARE(shares.size(), 1);
        QCOMPARE(shares.first().inputs.value("accountIds").toArray(), QJsonArray({ kOutsider }));

        // The emulator's answer to that request is a 403, and it kept nothing for the outsider.
        const QUuid record = velmora::json::read<QUuid>(shares.first().inputs.value("recordId"));
        bool answered = false;
        int code = 0;
        velmora::evaluationinfo::Share(
            {}, &record, { kOutsider }, [&](velmora::SharedPointer<velmora::InvokeResultOfBoolean> result) {
                answered = true;
                code = result ? result->getCode() : -1;
            });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
        QCOMPARE(code, 403);
        QCOMPARE(countRows(sim, "SELECT COUNT(*) FROM cloudsim_shares WHERE recipientId = ?", kOutsider), 0);
        QCOMPARE(countRows(sim, "SELECT COUNT(*) FROM cloudsim_messages WHERE accountId = ?", kOutsider), 0);
    }
};

QTEST_MAIN(TestShareRoad)
#include "tst_shareroad.moc"
