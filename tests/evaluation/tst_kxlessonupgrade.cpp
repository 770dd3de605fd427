#include "evaluation/kxlessonevaluationsprovider.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxcourseupdater.h"
#include "lessons/transferfixture.h"

#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {
const KxLessonEvaluationsProvider g_evaluations;

const QUuid kEvaluated("{88515966-155d-4145-b8a5-077d75443476}");
const QUuid kUnchanged("{8d65ac36-87ac-41aa-8f44-f61b1dbc9c32}");
const QUuid kElsewhere("{6968d9c9-0d84-4807-9e42-917f110afa9b}");
const QUuid kHere("{c88dd6e5-0dad-47e0-9896-ca1eda1a48ae}");
const QUuid kCut("{370571e6-1105-49ad-bc5a-284304e70d53}");
} // namespace

using namespace LessonFixture;
using namespace TransferFixture;

// The first start of this version on what the version before left (tests/support/
// earlierversion.tar.gz, from a real run of it): teacher wangfang's home of device A and the
// emulator's store. Every row of that version reads NeedUpload 1.
class TestKxLessonUpgrade : public QObject {
    Q_OBJECT
    QTemporaryDir folder;
    std::unique_ptr<cloudsim::CloudSim> sim;
    const int account = 1;
    KxCourseModel* model = KxCourseModel::instance();

    QVariantMap courseRow(const QUuid& id)
    {
        return rows(account, QString("SELECT * FROM KxCourse WHERE Id = '%1'").arg(id.toString())).value(0);
    }
    QString cloudRemark(const QUuid& id)
    {
        QSqlQuery query(sim->database());
        query.prepare("SELECT item FROM cloudsim_courses WHERE guid = ? AND available = 1");
        query.addBindValue(id.toString());
        if (!query.exec() || !query.next())
            return "(none)";
        return QJsonDocument::fromJson(query.value(0).toByteArray()).object().value("remarks").toString();
    }
    bool round() { return syncRound(account); }
    QStringList namesLike(const QString& name)
    {
        QStringList out;
        for (const auto& row : rows(account, "SELECT Name FROM KxCourse")) {
            if (row.value("Name").toString().startsWith(name))
                out << row.value("Name").toString();
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QProcess tar;
        tar.start("tar",
            { "xzf", TestSupport::sourceDir() + "/tests/support/earlierversion.tar.gz", "-C",
                folder.path() });
        QVERIFY(tar.waitForFinished(60000) && tar.exitCode() == 0);
        // The version before's home: its data folder is the program's, under its name.
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath("device-a/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath("device-a/config")));
        QCoreApplication::setApplicationName("velmora");
        useShippedTemplate();
        sim = std::make_unique<cloudsim::CloudSim>(folder.filePath("cloud/cloud.db"));
        QVERIFY(connectTo(*sim));
        QVERIFY(signIn(*sim, account));
    }
    void cleanupTestCase()
    {
        model->Clear();
        disconnect();
        sim.reset();
    }

    // The first round after the upgrade: a lesson uploaded and unchanged reads 已上传 (the finished
    // one too); the one changed on the other device takes the cloud's remark, and what device A
    // held is kept beside it, named; the one changed here and not sent stays unsent, over the
    // cloud's version it was based on; the one never uploaded stays only here. Nothing of A went
    // into the cloud. The step ran once.
    void theFirstRoundAfterTheUpgrade()
    {
        KxCourseDBHelper helper;
        helper.setAccountId(account);
        helper.GetAll();
        for (const QUuid& id : { kEvaluated, kUnchanged, kElsewhere, kHere, kCut })
            QCOMPARE(courseRow(id).value("NeedUpload").toInt(), 1);
        sim->clearRequests();
        QVERIFY(round());

        QCOMPARE(rows(account, "SELECT * FROM KxUpgradeStep").size(), 1);
        QCOMPARE(courseRow(kUnchanged).value("NeedUpload").toInt(), 0);
        QCOMPARE(courseRow(kEvaluated).value("NeedUpload").toInt(), 0);
        QCOMPARE(model->at(model->indexOfId(kUnchanged))->needUpload(), false);
        QCOMPARE(courseRow(kElsewhere).value("Remark").toString(), QString("另一台设备改的备注"));
        QCOMPARE(courseRow(kElsewhere).value("NeedUpload").toInt(), 0);
        QCOMPARE(cloudRemark(kElsewhere), QString("另一台设备改的备注"));
        const QStringList kept = namesLike("升级别处改 (本机副本 ");
        QCOMPARE(kept.size(), 1);
        // The edit made here is kept and waits for its upload: the version before kept no base,
        // so the cloud's version (written after the row's time) may be another place's, and the
        // edit is kept beside it, named, never sent over it.
        QCOMPARE(cloudRemark(kHere), QString("上传时的备注"));
        const auto edited
            = rows(account, "SELECT Name, NeedUpload FROM KxCourse WHERE Remark = '本机改过, 没有上传'");
        QCOMPARE(edited.size(), 1);
        QVERIFY(edited.first().value("Name").toString().startsWith("升级本机改"));
        QCOMPARE(edited.first().value("NeedUpload").toInt(), 1);
        QCOMPARE(courseRow(kCut).value("OnlyInHere").toInt(), 1);
        QVERIFY(sim->requests("course", "Update").isEmpty());
        QVERIFY(sim->requests("course", "Add").isEmpty());

        // A second round changes nothing and makes no copy.
        const auto before
            = rows(account, "SELECT Id, Name, Remark, NeedUpload, OnlyInHere FROM KxCourse ORDER BY Id");
        QVERIFY(round());
        QCOMPARE(rows(account, "SELECT Id, Name, Remark, NeedUpload, OnlyInHere FROM KxCourse ORDER BY Id"),
            before);
    }
};

QTEST_GUILESS_MAIN(TestKxLessonUpgrade)
#include "tst_kxlessonupgrade.moc"
