#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

// Runs a child that installs the handler and dies in different ways.
class TestCrashCatch : public QObject {
    Q_OBJECT
private slots:
    void oneDumpPerCrashAndTheSameEnd_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("signal"); // 0: a normal exit
        QTest::addColumn<QString>("says");
        QTest::newRow("segmentation fault") << "segv" << SIGSEGV << "signal: 11";
        QTest::newRow("abort") << "abort" << SIGABRT << "signal: 6";
        QTest::newRow("uncaught exception") << "throw" << SIGABRT << "lesson archive missing";
        QTest::newRow("stack overflow") << "overflow" << SIGSEGV << "signal: 11";
        QTest::newRow("raised signal") << "kill" << SIGBUS << "signal: 7";
        QTest::newRow("normal exit") << "exit" << 0 << "";
    }
    void oneDumpPerCrashAndTheSameEnd()
    {
        QFETCH(QString, how);
        QFETCH(int, signal);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString folder = dir.path() + "/velmora/dump";
        QProcess child;
        // No core files: the test is about our dump.
        child.setProgram("/bin/sh");
        child.setArguments({ "-c", "ulimit -c 0; exec \"$0\" \"$@\"", CRASHCHILD, folder, how });
        child.start();
        QVERIFY(child.waitForFinished(20000));
        QVERIFY(QFileInfo(folder).isDir()); // made at install, crash or not
        const QStringList dumps = QDir(folder).entryList(QDir::Files);
        if (signal == 0) {
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
            QVERIFY(dumps.isEmpty());
            return;
        }
        // The shell execs the child, so its death by signal reaches us unchanged.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), signal);
        QCOMPARE(dumps.size(), 1);
        QVERIFY(dumps[0].endsWith(".dmp"));
        QFile dump(folder + "/" + dumps[0]);
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(dump.readAll());
        QVERIFY2(text.contains(says), qPrintable(text));
        QVERIFY(text.contains("backtrace:"));
    }
};

QTEST_GUILESS_MAIN(TestCrashCatch)
#include "tst_crashcatch.moc"
