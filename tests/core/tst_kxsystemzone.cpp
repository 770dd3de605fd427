/*
 * Compares local times in fresh child processes, with and without KxSystemZone::readOnce(), so
 * that each case starts with its own TZ. The test runs its own executable again with --zone-child;
 * main hands that call to runZoneChild, which prints one line, and the test slots compare its
 * fields, split at the bars.
 */
#include "core/kxsystemzone.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QTimeZone>
#include <QtTest>

#include <cstdio>

namespace {
// What a child reports of its zone, with or without reading it once: TZ, the system zone's id
// and the local wall time of fixed instants in winter and summer.
QString childReport(const QStringList& arguments, const QString& tz, bool unsetTz)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Unset and empty are different cases: without TZ the system's zone applies, while an empty TZ
    // means UTC. With unsetTz, `tz` is ignored.
    if (unsetTz)
        environment.remove("TZ");
    else
        environment.insert("TZ", tz);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(30000) || child.exitCode() != 0)
        return QStringLiteral("child failed");
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

int runZoneChild(int argc, char** argv)
{
    // First, as in the program's main.
    if (qstrcmp(argv[2], "once") == 0)
        KxSystemZone::readOnce();
    QCoreApplication app(argc, argv);
    QStringList times;
    for (const qint64 instant : { 1765800000000LL, 1781500000000LL }) // December 2025, June 2026
        times << QDateTime::fromMSecsSinceEpoch(instant).toString(Qt::ISODateWithMs);
    std::printf("%s|%s|%s\n", qgetenv("TZ").constData(), QTimeZone::systemTimeZoneId().constData(),
        qPrintable(times.join(',')));
    return 0;
}
} // namespace

class TestKxSystemZone : public QObject {
    Q_OBJECT
private slots:
    // The zone read once is the zone the system gives: same zone id, same local times.
    void unsetZoneIsTheSystemZone()
    {
        const QString plain = childReport({ "--zone-child", "plain" }, {}, true);
        const QString pinned = childReport({ "--zone-child", "once" }, {}, true);
        // An unset TZ prints as an empty first field, so the report opens with the bar; "child
        // failed" stops here too.
        QVERIFY2(plain.startsWith("|"), qPrintable(plain));
        QCOMPARE(pinned.section('|', 0, 0), QStringLiteral(":/etc/localtime"));
        // Zone id and times together; the TZ field is left out because readOnce() sets it in one
        // child only.
        QCOMPARE(pinned.section('|', 1), plain.section('|', 1));
    }

    void zoneSetByTheUserIsKept_data()
    {
        QTest::addColumn<QString>("tz");
        QTest::addColumn<QString>("times");
        QTest::newRow("Kathmandu") << "Asia/Kathmandu"
                                   << "2025-12-15T17:45:00.000,2026-06-15T10:51:40.000";
        // Covers daylight saving: 12:00 UTC less five hours is 07:00 in December, 05:06:40 less
        // four is 01:06:40 in June.
        QTest::newRow("New York") << "America/New_York"
                                  << "2025-12-15T07:00:00.000,2026-06-15T01:06:40.000";
        QTest::newRow("empty is UTC") << ""
                                      << "2025-12-15T12:00:00.000,2026-06-15T05:06:40.000";
    }
    void zoneSetByTheUserIsKept()
    {
        QFETCH(QString, tz);
        QFETCH(QString, times);
        const QString report = childReport({ "--zone-child", "once" }, tz, false);
        QCOMPARE(report.section('|', 0, 0), tz);
        QCOMPARE(report.section('|', 2), times);
    }
};

int main(int argc, char** argv)
{
    // Decided before an application object exists, so that readOnce() can come first in the child.
    if (argc == 3 && qstrcmp(argv[1], "--zone-child") == 0)
        return runZoneChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestKxSystemZone test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kxsystemzone.moc"
