/*
 * Checks the lines KxLogWriter writes, with their time stamps, escapes and order, and the files
 * they end up in. Some tests write through the singleton, whose lines all go to this process's one
 * file. Others start the program velmora_logchild, since a new run or another time zone needs its
 * own process, and look into that program's data folder. The order of the tests matters: the first
 * counts every line in the shared file, and later ones expect the child's log folder to have been
 * removed.
 */
#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "support/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimeZone>
#include <QUuid>
#include <QtTest>

class TestKxLogWriter : public QObject {
    Q_OBJECT
private:
    // The braces belong to the file name, as in main{uuid}.log. A missing folder gives an empty
    // list, so first() may only be called on the result once a line has been written.
    static QStringList logFiles(const QString& dataDir)
    {
        QDir dir(dataDir + "/log/main");
        return dir.entryList({ "main{*}.log" }, QDir::Files);
    }

    // The child inherits XDG_DATA_HOME from this process, which puts its folder beside this test's
    // own data and keeps the two logs apart.
    static QString childDataDir()
    {
        return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/velmora_logchild";
    }

    // The argument tells the child how many lines to log. A child that does not start or finish
    // within 30 seconds gives -1, which cannot pass for the exit code 0 the callers expect.
    static int runChild(const QString& lines)
    {
        QProcess child;
        child.start(QCoreApplication::applicationDirPath() + "/velmora_logchild", { lines });
        if (!child.waitForFinished(30000))
            return -1;
        return child.exitCode();
    }

private slots:
    void manyThreadsWriteWholeLines()
    {
        constexpr int threads = 8;
        constexpr int perThread = 500;
        QVector<QThread*> workers;
        for (int t = 0; t < threads; ++t) {
            // QThread::create returns a thread that is not yet running and belongs to the caller,
            // hence the start here and the delete below.
            workers.append(QThread::create([t] {
                for (int i = 0; i < perThread; ++i)
                    KxLogWriter::instance().write(
                        QStringLiteral("worker%1, line %2 ünïcode 课").arg(t).arg(i));
            }));
            workers.last()->start();
        }
        for (QThread* worker : workers) {
            // The wait must succeed before the delete, because destroying a QThread that still
            // runs ends the program.
            QVERIFY(worker->wait(60000));
            delete worker;
        }

        const QStringList files = logFiles(KxDirHelper::dataDir());
        QCOMPARE(files.size(), 1);
        const QString text
            = QString::fromUtf8(TestSupport::readFile(KxDirHelper::dataDir() + "/log/main/" + files.first()));
        QVERIFY(text.endsWith('\n'));
        QVERIFY(!text.contains('\r'));
        const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
        // 8 threads with 500 lines make exactly 4000. This holds only while no earlier test writes
        // to the log, so this one has to stay first.
        QCOMPARE(lines.size(), threads * perThread);

        const QRegularExpression form(
            R"(^<\d{8} \d{2}:\d{2}:\d{2}\.\d{3}> worker(\d), line (\d+) ünïcode 课$)");
        QVector<int> nextOf(threads, 0);
        for (const QString& line : lines) {
            const auto match = form.match(line);
            // Two lines run together, or one torn apart by another thread, would not fit the
            // anchored pattern.
            QVERIFY2(match.hasMatch(), qPrintable(line));
            // each writer's lines keep their order
            const int t = match.captured(1).toInt();
            QCOMPARE(match.captured(2).toInt(), nextOf[t]);
            ++nextOf[t];
        }
    }

    void timeIsLocalWithTwentyFourHours()
    {
        const QDateTime before = QDateTime::currentDateTime();
        KxLogWriter::instance().write("main, clock");
        const QString file = KxDirHelper::dataDir() + "/log/main/" + logFiles(KxDirHelper::dataDir()).first();
        const QStringList lines
            = QString::fromUtf8(TestSupport::readFile(file)).split('\n', Qt::SkipEmptyParts);
        const QString last = lines.last();
        QVERIFY(last.endsWith("> main, clock"));
        // Skips the opening bracket and takes the 21 characters of the stamp: 8 for the date, a
        // space, and 12 for the time.
        const QDateTime stamp = QDateTime::fromString(last.mid(1, 21), "yyyyMMdd hh:mm:ss.zzz");
        QVERIFY(stamp.isValid());
        // A minute leaves room for a slow machine, yet a 12-hour clock would be half a day off in
        // the afternoon.
        QVERIFY(qAbs(stamp.msecsTo(before)) < 60000);
    }

    // The time of a line is the local time of the moment of writing, to the millisecond, in every
    // zone (a whole-hour offset, one of minutes, one with summer time, none).
    void timeIsLocalInEveryZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        for (const char* zone :
            { "Asia/Shanghai", "Asia/Kathmandu", "America/New_York", "Europe/London", "UTC" })
            QTest::newRow(zone) << QByteArray(zone);
    }
    void timeIsLocalInEveryZone()
    {
        QFETCH(QByteArray, zone);
        // Removes what earlier runs of the child left, so that exactly one file can be expected
        // below.
        QDir(childDataDir() + "/log").removeRecursively();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for the child only; this process keeps its own zone.
        env.insert("TZ", QString::fromLatin1(zone));
        child.setProcessEnvironment(env);
        // Taken before the start and again after the end, so every stamp must lie between the two,
        // limits included.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        child.start(QCoreApplication::applicationDirPath() + "/velmora_logchild", { "3" });
        QVERIFY(child.waitForFinished(30000));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        const QStringList files = logFiles(childDataDir());
        QCOMPARE(files.size(), 1);
        const QStringList lines
            = QString::fromUtf8(TestSupport::readFile(childDataDir() + "/log/main/" + files.first()))
                  .split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        for (const QString& line : lines) {
            const QDateTime local = QDateTime::fromString(line.mid(1, 21), "yyyyMMdd hh:mm:ss.zzz");
            QVERIFY2(local.isValid(), qPrintable(line));
            // The text names no zone, and fromString reads it as local time of this process. Date
            // and time are therefore taken over unchanged and read again in the child's zone:
            // 17:45 in Asia/Kathmandu, at +05:45, is 12:00 UTC.
            const QDateTime stamp(local.date(), local.time(), QTimeZone(zone));
            QVERIFY2(stamp.toMSecsSinceEpoch() >= before && stamp.toMSecsSinceEpoch() <= after,
                qPrintable(QStringLiteral("%1 not within %2..%3")
                               .arg(line,
                                   QDateTime::fromMSecsSinceEpoch(before, QTimeZone(zone))
                                       .toString(Qt::ISODateWithMs),
                                   QDateTime::fromMSecsSinceEpoch(after, QTimeZone(zone))
                                       .toString(Qt::ISODateWithMs))));
        }
        // runThatLogsNothingLeavesNoFile requires that this folder does not exist.
        QDir(childDataDir() + "/log").removeRecursively();
    }

    // Outside text (a typed account name, a file name) goes into lines as it is, save its control
    // characters: each is written as an escape, so one call is one line and no text forges another.
    void controlCharactersAreEscaped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        // Has the form of a genuine line, stamp included. If a line break before it reached the
        // file unescaped, it would look like an entry of its own.
        const QString forged = QStringLiteral("<20260101 00:00:00.000> main, forged");
        QTest::newRow("line feed") << "name\n" + forged << "name\\n" + forged;
        QTest::newRow("carriage return") << "name\r" + forged << "name\\r" + forged;
        QTest::newRow("both") << "name\r\n" + forged << "name\\r\\n" + forged;
        QTest::newRow("tab") << QString("a\tb") << QString("a\\tb");
        QTest::newRow("nul and escape")
            << QString("a") + QChar(0) + "b" + QChar(0x1b) + "[2Jc" << QString("a\\u0000b\\u001b[2Jc");
        // Not ASCII control characters, but many programs treat these three as line ends, so they
        // are escaped too.
        QTest::newRow("next line and separators") << QString("a") + QChar(0x85) + "b"
                + QChar(QChar::LineSeparator) + "c" + QChar(QChar::ParagraphSeparator)
                + "d" << QString("a\\u0085b\\u2028c\\u2029d");
        QTest::newRow("delete") << QString("a") + QChar(0x7f) << QString("a\\u007f");
        // A backslash in the text is not doubled, and characters outside ASCII stay as they are.
        QTest::newRow("plain text stays")
            << QString("课 C:\\x\\n.txt 100%") << QString("课 C:\\x\\n.txt 100%");
    }
    void controlCharactersAreEscaped()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        // The log is shared by all rows and tests; a new id in each row finds the one line that
        // belongs to it.
        const QString mark = QUuid::createUuid().toString();
        KxLogWriter::instance().write("main, " + mark + " " + text);
        const QString file = KxDirHelper::dataDir() + "/log/main/" + logFiles(KxDirHelper::dataDir()).first();
        const QByteArray bytes = TestSupport::readFile(file);
        const QList<QByteArray> lines = bytes.split('\n');
        QByteArray line;
        for (const QByteArray& candidate : lines)
            if (candidate.contains(mark.toUtf8()))
                line = candidate;
        QVERIFY(bytes.endsWith('\n'));
        // The file ends in a line feed, so split gives an empty last element and the last line
        // sits one before it.
        QVERIFY(lines.at(lines.size() - 2).contains(mark.toUtf8())); // the last line of the file
        QVERIFY(line.endsWith("> main, " + (mark + " " + written).toUtf8()));
    }

    void runThatLogsNothingLeavesNoFile()
    {
        QCOMPARE(runChild("0"), 0);
        // Even the folder must be absent, so neither it nor the file may be created before there
        // is a line to write.
        QVERIFY(!QFileInfo::exists(childDataDir() + "/log"));
    }

    void logIsTheUsersAlone()
    {
        QCOMPARE(runChild("1"), 0);
        const QStringList wrong = TestSupport::notPrivate(childDataDir() + "/log");
        // Comes before the comparison because a failing QCOMPARE leaves the function at once, and
        // the file left behind would then be counted by twoRunsMakeTwoFiles.
        QDir(childDataDir() + "/log").removeRecursively();
        QCOMPARE(wrong, QStringList());
    }

    void twoRunsMakeTwoFiles()
    {
        QCOMPARE(runChild("1"), 0);
        QCOMPARE(runChild("1"), 0);
        const QStringList files = logFiles(childDataDir());
        // Each run opens a file of its own instead of adding to the previous one. The count relies
        // on the log folder being gone when this test starts.
        QCOMPARE(files.size(), 2);
        QVERIFY(files[0] != files[1]);
        for (const QString& name : files) {
            // The 36 characters between the braces are a UUID in lower case, which keeps the names
            // of separate runs apart.
            QVERIFY(QRegularExpression(R"(^main\{[0-9a-f-]{36}\}\.log$)").match(name).hasMatch());
            const QByteArray text = TestSupport::readFile(childDataDir() + "/log/main/" + name);
            QVERIFY(text.endsWith("> main, line 0\n"));
        }
    }
};

QTEST_GUILESS_MAIN(TestKxLogWriter)
#include "tst_kxlogwriter.moc"
