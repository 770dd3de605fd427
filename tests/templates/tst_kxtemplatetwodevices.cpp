// One teacher's templates on two devices: this process and a second one with its own home
// (velmora_templatedevice), against one emulator. Whatever the order of their saves, deletes and
// synchronisations, no device's work replaces the other's unseen.

#include "templatecloudfixture.h"
#include "templatedevicesteps.h"

#include "storage/kxcloudbase.h"
#include "templates/kxactivityindicatorstoremodel.h"
#include "templates/kxevaluationindicatorstoremodel.h"
#include "templates/kxseatstablestoremodel.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Kind {
    int type;
    QString family; // the emulator's
    QString table;
};

const QMap<QString, Kind>& kinds()
{
    static const QMap<QString, Kind> k { { "activity", { 3, "activityindicator", "KxActivityIndicator" } },
        { "evaluation", { 1, "evaluateindicator", "KxEvaluateIndicator" } },
        { "seats", { 2, "seattable", "KxSeatsTable" } } };
    return k;
}

void oneRowPerKind()
{
    QTest::addColumn<QString>("kind");
    for (const QString& kind : kinds().keys())
        QTest::newRow(qPrintable(kind)) << kind;
}

// The rows of a test that runs for each kind twice: with the flag set (the row named so) and without.
void twoRowsPerKind(const char* flag, const char* withFlag, const char* without)
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>(flag);
    for (const QString& kind : kinds().keys()) {
        QTest::addRow("%s, %s", qPrintable(kind), withFlag) << kind << true;
        QTest::addRow("%s, %s", qPrintable(kind), without) << kind << false;
    }
}

const QString kKept = QStringLiteral(" (本机副本 ");

// The second device: a process with a home of its own that takes one command at a time.
class SecondDevice {
public:
    SecondDevice(TemplateCloudFixture& cloud, int accountId)
        : m_cloud(cloud)
        , m_accountId(accountId)
    {
    }
    ~SecondDevice() { stop(); }

    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", m_home.path());
        env.insert("VELMORA_TEST_AUTHORIZATION",
            QString::fromLatin1(cloudsim::signInForTests(*m_cloud.sim, m_accountId)));
        env.insert("VELMORA_TEST_CERTIFICATE", QString::fromLatin1(m_cloud.sim->certificate().toPem()));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationDirPath() + "/velmora_templatedevice",
            { TestSupport::shippedAppDir(), QString::number(m_cloud.sim->port()),
                QString::number(m_accountId) });
        return m_process.waitForStarted(30000);
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, 30000))
            m_process.kill();
        m_process.waitForFinished(30000);
    }
    // kill -9, whatever it is doing.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    // Sends the command without waiting for its answer.
    void send(const QString& command) { m_process.write((command + "\n").toUtf8()); }
    // Sends the command and gives its answer's lines (empty when none came).
    QStringList ask(const QString& command)
    {
        send(command);
        return answer();
    }
    QStringList answer()
    {
        QStringList lines;
        const bool done = QTest::qWaitFor(
            [&] {
                while (m_process.canReadLine()) {
                    const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
                    if (line == ".")
                        return true;
                    lines << line;
                }
                return m_process.state() == QProcess::NotRunning;
            },
            60000);
        return done ? lines : QStringList();
    }

private:
    TemplateCloudFixture& m_cloud;
    int m_accountId;
    QTemporaryDir m_home;
    QProcess m_process;
};

} // namespace

class TestTemplateTwoDevices : public QObject {
    Q_OBJECT

    TemplateCloudFixture cloud;
    int nextAccount = 5000;

    // A fresh account on this device, with fresh stores.
    int freshAccount()
    {
        const int account = nextAccount++;
        if (!cloud.signIn(account))
            qFatal("the emulator opened no session");
        KxActivityIndicatorStoreModel::Destroy();
        KxEvaluationIndicatorStoreModel::Destroy();
        KxSeatsTableStoreModel::Destroy();
        return account;
    }
    // The account's available templates of the family in the cloud: id -> name.
    QMap<QUuid, QString> inCloud(const Kind& kind, int accountId) const
    {
        QMap<QUuid, QString> rows;
        QSqlQuery query(cloud.sim->database());
        query.prepare(
            "SELECT guid, name FROM cloudsim_templates WHERE family = ? AND accountId = ? AND available = 1");
        query.addBindValue(kind.family);
        query.addBindValue(accountId);
        if (query.exec()) {
            while (query.next())
                rows.insert(QUuid::fromString(query.value(0).toString()), query.value(1).toString());
        }
        return rows;
    }
    // This device's listed template of that id: its name and its note, or nothing.
    static QStringList listedHere(int type, const QUuid& id)
    {
        for (const QString& line : TemplateDevice::list(type)) {
            const QStringList parts = line.split('\t');
            if (parts.value(0) == id.toString())
                return parts.mid(1);
        }
        return {};
    }
    // The id of the one listed template whose name begins so, or null.
    static QUuid listedNamed(const QStringList& lines, const QString& prefix)
    {
        QUuid found;
        for (const QString& line : lines) {
            const QStringList parts = line.split('\t');
            if (parts.value(1).startsWith(prefix)) {
                if (!found.isNull())
                    return QUuid();
                found = QUuid::fromString(parts.value(0));
            }
        }
        return found;
    }
    // Adds a template "原名" here and starts the second device, which takes it; its id.
    QUuid addHereAndThere(const Kind& kind, SecondDevice& second)
    {
        const QUuid id = TemplateDevice::add(kind.type, "原名");
        if (id.isNull() || !second.start() || second.ask("sync") != QStringList { "ok" })
            return QUuid();
        return id;
    }
    // The second device saves (renames) or deletes the template; the busy state it ended with.
    static QString secondDoes(SecondDevice& second, const QString& step, const Kind& kind, const QUuid& id,
        const QString& name = QString())
    {
        const QString command = QString("%1 %2 %3 %4").arg(step).arg(kind.type).arg(id.toString(), name);
        return second.ask(command.trimmed()).value(0).section('\t', 0, 0);
    }
    // A save whose cloud write is not answered: the work stays here, unsent.
    void saveOffline(const Kind& kind, const QUuid& id, const QString& name)
    {
        cloud.sim->scriptNext(kind.family, "Update", cloudsim::ScriptedAnswer::status(503));
        const TemplateDevice::Outcome o = TemplateDevice::save(kind.type, id, name);
        QCOMPARE(o.state, KxBusyIndicatorState::kIdle);
        QVERIFY(listedHere(kind.type, id).value(1).contains("尚未上传"));
    }
    static int unsentHere(int accountId)
    {
        return TemplateCloudFixture::rowCount(accountId, "KxTemplateUnsent");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(cloud.start());
        KxActivityIndicatorStoreModel::registerTypes();
        KxEvaluationIndicatorStoreModel::registerTypes();
        KxSeatsTableStoreModel::registerTypes();
    }
    void cleanupTestCase()
    {
        KxActivityIndicatorStoreModel::Destroy();
        KxEvaluationIndicatorStoreModel::Destroy();
        KxSeatsTableStoreModel::Destroy();
        cloud.stop();
    }

    // The rule rests on the cloud's update time moving on every write of a template: its add, each
    // update (the same content too) and its delete.
    void everyWriteMovesTheCloudsTime_data() { oneRowPerKind(); }
    void everyWriteMovesTheCloudsTime()
    {
        QFETCH(QString, kind);
        const Kind& k = kinds()[kind];
        freshAccount();
        const auto timeOf = [&](const QUuid& id) {
            QSqlQuery query(cloud.sim->database());
            query.prepare("SELECT updateTime FROM cloudsim_templates WHERE family = ? AND guid = ?");
            query.addBindValue(k.family);
            query.addBindValue(id.toString());
            return query.exec() && query.next() ? query.value(0).toLongLong() : -1;
        };
        const QUuid id = TemplateDevice::add(k.type, "原名");
        qint64 last = timeOf(id);
        QVERIFY(last > 0);
        for (const QString& name : { "改名", "改名" }) {
            QCOMPARE(TemplateDevice::save(k.type, id, name).state, KxBusyIndicatorState::kDone);
            QVERIFY(timeOf(id) > last);
            last = timeOf(id);
        }
        QCOMPARE(TemplateDevice::remove(k.type, id).state, KxBusyIndicatorState::kDone);
        QVERIFY(timeOf(id) > last);
    }

    // The cloud took a save whose answer was lost: the work stays unsent here until the cloud's
    // version is known as this device's own write, at the next synchronisation or save; neither
    // keeps a copy of it.
    void aLostAnswerIsThisDevicesOwnWrite_data()
    {
        twoRowsPerKind("bySync", "known by a sync", "known by a save");
    }
    void aLostAnswerIsThisDevicesOwnWrite()
    {
        QFETCH(QString, kind);
        QFETCH(bool, bySync);
        const Kind& k = kinds()[kind];
        const int account = freshAccount();
        const QUuid id = TemplateDevice::add(k.type, "原名");
        QVERIFY(!id.isNull());
        // The client sends a request once more when its connection closes unanswered.
        cloud.sim->scriptNext(k.family, "Update", cloudsim::ScriptedAnswer::answerLost(), 2);
        QCOMPARE(TemplateDevice::save(k.type, id, "一号的修改").state, KxBusyIndicatorState::kIdle);
        QCOMPARE(unsentHere(account), 1);
        if (bySync) {
            QVERIFY(TemplateDevice::sync(account));
            QCOMPARE(TemplateDevice::list(k.type), QStringList { id.toString() + "\t一号的修改\t" });
        } else {
            QCOMPARE(TemplateDevice::save(k.type, id, "一号再改").state, KxBusyIndicatorState::kDone);
        }
        QCOMPARE(unsentHere(account), 0);
        QCOMPARE(inCloud(k, account).size(), 1);
        QVERIFY(TemplateDevice::sync(account));
        QCOMPARE(TemplateDevice::list(k.type).size(), 1);
    }

    // Saved on both devices: the later save keeps the cloud's version under the id and name and
    // adds its own work as a kept copy, and says so.
    void editedOnBothKeepsBoth_data() { oneRowPerKind(); }
    void editedOnBothKeepsBoth()
    {
        QFETCH(QString, kind);
        const Kind& k = kinds()[kind];
        const int account = freshAccount();
        SecondDevice second(cloud, account);
        const QUuid id = addHereAndThere(k, second);
        QVERIFY(!id.isNull());
        QCOMPARE(secondDoes(second, "save", k, id, "二号的修改"), KxBusyIndicatorState::kDone);

        const TemplateDevice::Outcome o = TemplateDevice::save(k.type, id, "一号的修改");
        QCOMPARE(o.state, KxBusyIndicatorState::kIdle);
        QVERIFY2(o.message.contains("两份都保留") && o.message.contains("一号的修改" + kKept),
            qPrintable(o.message));
        QVERIFY(o.id != id);
        const QMap<QUuid, QString> cloudRows = inCloud(k, account);
        QCOMPARE(cloudRows.size(), 2);
        QCOMPARE(cloudRows.value(id), QString("二号的修改"));
        QVERIFY(cloudRows.value(o.id).startsWith("一号的修改" + kKept));
        QCOMPARE(listedHere(k.type, id).value(0), QString("二号的修改"));
        QVERIFY(listedHere(k.type, o.id).value(0).startsWith("一号的修改" + kKept));
        QCOMPARE(unsentHere(account), 0);

        QCOMPARE(second.ask("sync"), QStringList { "ok" });
        const QStringList there = second.ask(QString("list %1").arg(k.type));
        QCOMPARE(there.size(), 2);
        QCOMPARE(listedNamed(there, "二号的修改"), id);
        QCOMPARE(listedNamed(there, "一号的修改" + kKept), o.id);
    }

    // Unsent work here and a save elsewhere meet at this device's synchronisation: the cloud's
    // version takes the id, the work stays as a kept copy that goes up at its next save.
    void editedOnBothMeetAtSync_data() { oneRowPerKind(); }
    void editedOnBothMeetAtSync()
    {
        QFETCH(QString, kind);
        const Kind& k = kinds()[kind];
        const int account = freshAccount();
        SecondDevice second(cloud, account);
        const QUuid id = addHereAndThere(k, second);
        QVERIFY(!id.isNull());
        saveOffline(k, id, "一号的修改");
        QCOMPARE(secondDoes(second, "save", k, id, "二号的修改"), KxBusyIndicatorState::kDone);

        QVERIFY(TemplateDevice::sync(account));
        const QStringList here = TemplateDevice::list(k.type);
        QCOMPARE(here.size(), 2);
        QCOMPARE(listedHere(k.type, id), QStringList({ "二号的修改", "" }));
        const QUuid kept = listedNamed(here, "一号的修改" + kKept);
        QVERIFY(!kept.isNull());
        QVERIFY(listedHere(k.type, kept).value(1).contains("尚未上传"));
        QCOMPARE(inCloud(k, account).size(), 1);

        const TemplateDevice::Outcome o
            = TemplateDevice::save(k.type, kept, listedHere(k.type, kept).value(0));
        QCOMPARE(o.state, KxBusyIndicatorState::kDone);
        QCOMPARE(o.id, kept);
        QCOMPARE(inCloud(k, account).size(), 2);
        QVERIFY(inCloud(k, account).value(kept).startsWith("一号的修改" + kKept));
        QCOMPARE(unsentHere(account), 0);
    }

    // Deleted on the other device while this one holds work: the work stays, marked, at the save
    // that finds it and at a synchronisation; the next save adds it anew, under an id of its own.
    void deletedElsewhere_data() { twoRowsPerKind("atSync", "at sync", "at save"); }
    void deletedElsewhere()
    {
        QFETCH(QString, kind);
        QFETCH(bool, atSync);
        const Kind& k = kinds()[kind];
        const int account = freshAccount();
        SecondDevice second(cloud, account);
        const QUuid id = addHereAndThere(k, second);
        QVERIFY(!id.isNull());
        if (atSync)
            saveOffline(k, id, "一号的修改");
        QCOMPARE(secondDoes(second, "delete", k, id), KxBusyIndicatorState::kDone);

        if (atSync) {
            QVERIFY(TemplateDevice::sync(account));
        } else {
            const TemplateDevice::Outcome o = TemplateDevice::save(k.type, id, "一号的修改");
            QCOMPARE(o.state, KxBusyIndicatorState::kIdle);
            QCOMPARE(o.message, KxCloudBase::templateDeletedInCloudNote());
            QVERIFY(!o.message.contains("not found"));
        }
        QCOMPARE(
            listedHere(k.type, id), QStringList({ "一号的修改", KxCloudBase::templateDeletedInCloudNote() }));
        QVERIFY(inCloud(k, account).isEmpty());
        // A later synchronisation keeps it too.
        QVERIFY(TemplateDevice::sync(account));
        QCOMPARE(listedHere(k.type, id).value(1), KxCloudBase::templateDeletedInCloudNote());

        const TemplateDevice::Outcome again = TemplateDevice::save(k.type, id, "一号的修改");
        QCOMPARE(again.state, KxBusyIndicatorState::kDone);
        QVERIFY(again.id != id);
        QCOMPARE(inCloud(k, account), (QMap<QUuid, QString> { { again.id, "一号的修改" } }));
        QCOMPARE(TemplateDevice::list(k.type), QStringList { again.id.toString() + "\t一号的修改\t" });
        QCOMPARE(unsentHere(account), 0);
    }

    // Nothing changed elsewhere since this device was in step: a save replaces the cloud's
    // version, whichever device was the last to write it; a template deleted elsewhere without
    // work here goes at the synchronisation.
    void unchangedIsPlainUpdate_data() { oneRowPerKind(); }
    void unchangedIsPlainUpdate()
    {
        QFETCH(QString, kind);
        const Kind& k = kinds()[kind];
        const int account = freshAccount();
        const QUuid id = TemplateDevice::add(k.type, "原名");
        const QUuid other = TemplateDevice::add(k.type, "另一个");
        QVERIFY(!id.isNull() && !other.isNull());
        QCOMPARE(TemplateDevice::save(k.type, id, "一号第一次").state, KxBusyIndicatorState::kDone);
        QCOMPARE(TemplateDevice::save(k.type, id, "一号第二次").state, KxBusyIndicatorState::kDone);
        SecondDevice second(cloud, account);
        QVERIFY(second.start());
        QCOMPARE(second.ask("sync"), QStringList { "ok" });
        QCOMPARE(secondDoes(second, "save", k, id, "二号的修改"), KxBusyIndicatorState::kDone);
        QCOMPARE(secondDoes(second, "delete", k, other), KxBusyIndicatorState::kDone);

        QVERIFY(TemplateDevice::sync(account));
        QCOMPARE(TemplateDevice::list(k.type), QStringList { id.toString() + "\t二号的修改\t" });
        const TemplateDevice::Outcome o = TemplateDevice::save(k.type, id, "一号第三次");
        QCOMPARE(o.state, KxBusyIndicatorState::kDone);
        QCOMPARE(o.id, id);
        QCOMPARE(inCloud(k, account), (QMap<QUuid, QString> { { id, "一号第三次" } }));
        QCOMPARE(second.ask("sync"), QStringList { "ok" });
        QCOMPARE(
            second.ask(QString("list %1").arg(k.type)), QStringList { id.toString() + "\t一号第三次\t" });
        QCOMPARE(unsentHere(account), 0);
    }

    // A device killed (kill -9) between its look at the cloud's version and its write, which
    // reached the cloud or did not. Either way its work is in the cloud or kept on it when it
    // comes back, and this device's later save replaces nothing unseen.
    void killedBetweenLookAndWrite_data()
    {
        twoRowsPerKind("applied", "the write reached the cloud", "the write was lost");
    }
    void killedBetweenLookAndWrite()
    {
        QFETCH(QString, kind);
        QFETCH(bool, applied);
        const Kind& k = kinds()[kind];
        const int account = freshAccount();
        SecondDevice second(cloud, account);
        const QUuid id = addHereAndThere(k, second);
        QVERIFY(!id.isNull());
        const cloudsim::ScriptedAnswer write
            = applied ? cloudsim::ScriptedAnswer::real() : cloudsim::ScriptedAnswer::dropConnection();
        cloud.sim->scriptNext(k.family, "Update", write.heldUntilReleased());
        cloud.sim->clearRequests();
        second.send(QString("save %1 %2 二号的修改").arg(k.type).arg(id.toString()));
        QVERIFY(QTest::qWaitFor([&] { return cloud.sim->requests(k.family, "Update").size() == 1; }, 60000));
        second.kill();
        QCOMPARE(cloud.sim->releaseHeld(), 1);

        const TemplateDevice::Outcome o = TemplateDevice::save(k.type, id, "一号的修改");
        QCOMPARE(o.state, applied ? KxBusyIndicatorState::kIdle : KxBusyIndicatorState::kDone);
        QVERIFY(second.start());
        QCOMPARE(second.ask("sync"), QStringList { "ok" });
        const QStringList there = second.ask(QString("list %1").arg(k.type));
        const QMap<QUuid, QString> cloudRows = inCloud(k, account);
        if (applied) {
            QCOMPARE(cloudRows.value(id), QString("二号的修改"));
            QVERIFY(cloudRows.value(o.id).startsWith("一号的修改" + kKept));
            QCOMPARE(there.size(), 2);
        } else {
            QCOMPARE(cloudRows, (QMap<QUuid, QString> { { id, "一号的修改" } }));
            const QUuid kept = listedNamed(there, "二号的修改" + kKept);
            QVERIFY2(!kept.isNull(), qPrintable(there.join('\n')));
            QVERIFY(there.filter(kept.toString()).value(0).contains("尚未上传"));
            QCOMPARE(listedNamed(there, "一号的修改"), id);
        }
    }

    // The disk fills at the write of the kept copy: the save names the cause and changes neither
    // the cloud nor the work held here; with room again, the next save keeps both.
    void fullDiskAtKeptCopy_data() { oneRowPerKind(); }
    void fullDiskAtKeptCopy()
    {
        QFETCH(QString, kind);
        const Kind& k = kinds()[kind];
        const int account = freshAccount();
        SecondDevice second(cloud, account);
        const QUuid id = addHereAndThere(k, second);
        QVERIFY(!id.isNull());
        // The cloud's version needs pages of its own here.
        const QString large = "二号的修改" + QString(60000, QLatin1Char('x'));
        QCOMPARE(secondDoes(second, "save", k, id, large), KxBusyIndicatorState::kDone);
        KxSQLLiteDBOperater* db = KxSQLLiteDBManager::instance()->GetUserDB(account);
        QVERIFY(db);
        const auto pragma = [db](const QString& statement) {
            QMutexLocker lock(&db->mutex);
            QSqlQuery query = db->Query();
            return query.exec(statement) && query.next() ? query.value(0).toLongLong() : -1;
        };
        pragma("VACUUM");

        auto* item
            = qobject_cast<KxIndicatorGeneralAttribute*>(TemplateDevice::storeOf(k.type)->getStoreItem(id));
        QVERIFY(item);
        item->setName("一号的修改");
        TemplateDevice::storeOf(k.type)->setShiftyItem(item);
        KxBusyIndicatorState::instance()->setState(KxBusyIndicatorState::kNullId);
        TemplateDevice::storeOf(k.type)->saveTemplate(item);
        // The work is written; from here on the disk holds no page more.
        QVERIFY(pragma(QString("PRAGMA max_page_count = %1").arg(pragma("PRAGMA page_count"))) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            KxBusyIndicatorState::instance()->state() != KxBusyIndicatorState::kBusy, 30000);
        QCOMPARE(KxBusyIndicatorState::instance()->state(), KxBusyIndicatorState::kIdle);
        QVERIFY2(KxBusyIndicatorState::instance()->message().contains("磁盘已满"),
            qPrintable(KxBusyIndicatorState::instance()->message()));
        QCOMPARE(inCloud(k, account), (QMap<QUuid, QString> { { id, large } }));
        QCOMPARE(
            TemplateCloudFixture::column(account, k.table, id, "Name").toString(), QString("一号的修改"));
        QCOMPARE(unsentHere(account), 1);

        pragma("PRAGMA max_page_count = 1073741823");
        const TemplateDevice::Outcome o = TemplateDevice::save(k.type, id, "一号的修改");
        QCOMPARE(o.state, KxBusyIndicatorState::kIdle);
        QVERIFY(o.message.contains("两份都保留"));
        QCOMPARE(inCloud(k, account).value(id), large);
        QVERIFY(inCloud(k, account).value(o.id).startsWith("一号的修改" + kKept));
        QCOMPARE(unsentHere(account), 0);
    }

    // Random rounds of saves (reaching the cloud or not), deletes, adds and synchronisations on
    // both devices. Afterwards every edit that no device replaced or deleted after seeing it is
    // in the cloud or kept on a device, the cloud holds no name twice, and every template a device
    // lists beside the cloud's says why.
    void randomRounds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint32>("seed");
        for (const QString& kind : kinds().keys()) {
            for (quint32 seed : { 11u, 29u, 5u })
                QTest::addRow("%s, seed %u", qPrintable(kind), seed) << kind << seed;
        }
    }
    void randomRounds()
    {
        QFETCH(QString, kind);
        QFETCH(quint32, seed);
        const Kind& k = kinds()[kind];
        const int account = freshAccount();
        SecondDevice second(cloud, account);
        QVERIFY(!addHereAndThere(k, second).isNull());
        QRandomGenerator random(seed);
        struct Edit {
            bool sent = false;
            QUuid id; // where it was sent
        };
        QMap<QString, Edit> edits { { "原名", { true, QUuid() } } };
        const QString probe = k.type == 1 ? "LoadEvaluateIndicatorListByAccount"
            : k.type == 2                 ? "LoadSeatTableListByAccount"
                                          : "LoadActivityIndicatorListByAccount";
        // The edit a listed name shows: itself, or the edit a kept copy was named after.
        const auto forget = [&edits](const QString& seen) {
            for (auto it = edits.begin(); it != edits.end();)
                it = seen == it.key() || seen.startsWith(it.key() + kKept) ? edits.erase(it) : std::next(it);
        };
        const auto listOf = [&](bool here) {
            return here ? TemplateDevice::list(k.type) : second.ask(QString("list %1").arg(k.type));
        };
        for (int round = 0; round < 14; ++round) {
            const bool here = random.bounded(2) == 0;
            const int action = random.bounded(10); // 0-3 save, 4-5 offline save, 6 delete, 7 add, 8-9 sync
            const QString device = here ? "一号" : "二号";
            const QString name = QString("第%1轮%2").arg(round).arg(device);
            const QStringList rows = listOf(here);
            const QStringList picked
                = rows.isEmpty() ? QStringList() : rows.at(random.bounded(rows.size())).split('\t');
            const QUuid id = QUuid::fromString(picked.value(0));
            const QString seen = picked.value(1);
            qInfo("round %d: %s action %d on %s (%s)", round, qPrintable(device), action,
                qPrintable(id.toString()), qPrintable(seen));
            if (action >= 8) {
                if (here)
                    QVERIFY(TemplateDevice::sync(account));
                else
                    QCOMPARE(second.ask("sync"), QStringList { "ok" });
                continue;
            }
            if (action == 7 || id.isNull()) {
                const QUuid added = here
                    ? TemplateDevice::add(k.type, name)
                    : QUuid::fromString(second.ask(QString("add %1 %2").arg(k.type).arg(name)).value(0));
                QVERIFY(!added.isNull());
                edits.insert(name, { true, added });
                continue;
            }
            if (action == 6) {
                const QString state
                    = here ? TemplateDevice::remove(k.type, id).state : secondDoes(second, "delete", k, id);
                QCOMPARE(state, KxBusyIndicatorState::kDone);
                // What the device deleted is gone by its will, and with it what the cloud held of it.
                forget(seen);
                for (auto it = edits.begin(); it != edits.end();)
                    it = it->sent && it->id == id ? edits.erase(it) : std::next(it);
                continue;
            }
            const bool offline = action >= 4;
            if (offline)
                cloud.sim->scriptNext("syncdata", probe, cloudsim::ScriptedAnswer::status(503));
            QString state, words;
            QUuid now;
            if (here) {
                const TemplateDevice::Outcome o = TemplateDevice::save(k.type, id, name);
                state = o.state;
                words = o.message;
                now = o.id;
            } else {
                const QStringList parts
                    = second.ask(QString("save %1 %2 %3").arg(k.type).arg(id.toString(), name))
                          .value(0)
                          .split('\t');
                state = parts.value(0);
                words = parts.value(1);
                now = QUuid::fromString(parts.value(2));
            }
            // The device replaced what it saw.
            forget(seen);
            const bool sent = state == KxBusyIndicatorState::kDone || words.contains("两份都保留");
            QVERIFY2(
                sent || offline || words == KxCloudBase::templateDeletedInCloudNote(), qPrintable(words));
            edits.insert(name, { sent, now });
            qInfo("  -> %s %s %s", qPrintable(state), qPrintable(words), qPrintable(now.toString()));
        }

        QVERIFY(TemplateDevice::sync(account));
        QCOMPARE(second.ask("sync"), QStringList { "ok" });
        QVERIFY(TemplateDevice::sync(account));
        const QMap<QUuid, QString> cloudRows = inCloud(k, account);
        const QStringList here = listOf(true);
        const QStringList there = listOf(false);
        QStringList names = cloudRows.values();
        for (const QString& row : here + there)
            names << row.section('\t', 1, 1);
        for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
            const QString& edit = it.key();
            const bool found = std::any_of(names.cbegin(), names.cend(),
                [&](const QString& n) { return n == edit || n.startsWith(edit + kKept); });
            QVERIFY2(found,
                qPrintable(QString("%1 is nowhere: cloud %2, here %3, there %4")
                               .arg(edit, QStringList(cloudRows.values()).join(','), here.join(','),
                                   there.join(','))));
        }
        QCOMPARE(QSet<QString>(cloudRows.cbegin(), cloudRows.cend()).size(), cloudRows.size());
        for (const QString& row : here + there) {
            const QStringList parts = row.split('\t');
            if (cloudRows.value(QUuid::fromString(parts.value(0))) != parts.value(1))
                QVERIFY2(!parts.value(2).isEmpty(), qPrintable(row));
        }
    }
};

QTEST_GUILESS_MAIN(TestTemplateTwoDevices)
#include "tst_kxtemplatetwodevices.moc"
