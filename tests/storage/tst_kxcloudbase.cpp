#include "storage/kxcloudbase.h"

#include <QtTest>

Q_DECLARE_METATYPE(KxCloudBase::Verdict)

// The rule of a copy, its base and the cloud's version: every combination of unsent work here,
// a cloud version written since the base or not, and a withdrawal.
class TestKxCloudBase : public QObject {
    Q_OBJECT
private slots:
    void judge_data()
    {
        using V = KxCloudBase::Verdict;
        const QDateTime base = QDateTime::fromMSecsSinceEpoch(1000000);
        const QDateTime same = base;
        const QDateTime later = base.addMSecs(1);
        const QDateTime earlier = base.addMSecs(-1);
        QTest::addColumn<bool>("changedHere");
        QTest::addColumn<QDateTime>("base");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QDateTime>("cloud");
        QTest::addColumn<V>("verdict");
        QTest::newRow("in step, nothing here") << false << base << true << same << V::TakeCloud;
        QTest::newRow("changed there, nothing here") << false << base << true << later << V::TakeCloud;
        QTest::newRow("unsent here, cloud as based") << true << base << true << same << V::KeepLocal;
        QTest::newRow("unsent here, cloud older") << true << base << true << earlier << V::KeepLocal;
        QTest::newRow("unsent here, changed there 1 ms later")
            << true << base << true << later << V::KeepBoth;
        QTest::newRow("unsent here, base unknown") << true << QDateTime() << true << same << V::KeepBoth;
        QTest::newRow("unsent here, cloud time missing")
            << true << base << true << QDateTime() << V::KeepLocal;
        QTest::newRow("withdrawn, nothing here") << false << base << false << later << V::Drop;
        QTest::newRow("withdrawn, unsent here") << true << base << false << later << V::DeletedInCloud;
        QTest::newRow("withdrawn, unsent here, base unknown")
            << true << QDateTime() << false << QDateTime() << V::DeletedInCloud;
    }
    void judge()
    {
        QFETCH(bool, changedHere);
        QFETCH(QDateTime, base);
        QFETCH(bool, available);
        QFETCH(QDateTime, cloud);
        QFETCH(KxCloudBase::Verdict, verdict);
        QCOMPARE(KxCloudBase::judge(changedHere, base, available, cloud), verdict);
    }

    // A kept copy is named so that the teacher tells it from the cloud's version, and copies
    // from one another; a copy's copy does not pile up suffixes.
    void keptCopyName()
    {
        const QDateTime when(QDate(2026, 12, 18), QTime(6, 10, 15));
        const QString once = KxCloudBase::keptCopyName("分数的意义", when);
        QCOMPARE(once, QString("分数的意义 (本机副本 12-18 06:10:15)"));
        QCOMPARE(KxCloudBase::keptCopyName(once, when.addSecs(1)),
            QString("分数的意义 (本机副本 12-18 06:10:16)"));
        QVERIFY(KxCloudBase::keptCopyNote(once).contains("《分数的意义 (本机副本 12-18 06:10:15)》"));
        QVERIFY(KxCloudBase::deletedInCloudNote().contains("云端删除"));
        QVERIFY(KxCloudBase::templateDeletedInCloudNote().contains("云端删除"));
    }
};

QTEST_APPLESS_MAIN(TestKxCloudBase)
#include "tst_kxcloudbase.moc"
