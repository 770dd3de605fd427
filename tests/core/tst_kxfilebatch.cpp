#include "core/kxfilebatch.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
const int kChildFiles = 200;

// The content a writer of generation g puts into every file: one letter, g-dependent length, so a
// file cut short or mixed from two generations shows.
QByteArray generation(int g)
{
    return QByteArray(4096 + (g % 7) * 5000, char('a' + g % 26));
}

bool isWholeGeneration(const QByteArray& content)
{
    if (content.isEmpty())
        return false;
    const int g = content.at(0) - 'a';
    for (int candidate = g; candidate < 26 * 7; candidate += 26)
        if (content == generation(candidate))
            return true;
    return false;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
} // namespace

class TestKxFileBatch : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void commitReplacesEveryFile_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("new file") << QByteArray() << QByteArray("{\"noteData\":\"x\"}");
        QTest::newRow("longer file replaced by a shorter one")
            << QByteArray(10000, 'o') << QByteArray("short");
        QTest::newRow("emptied") << QByteArray("old") << QByteArray("");
    }
    void commitReplacesEveryFile()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QTemporaryDir folder;
        const QStringList paths { folder.filePath("one.json"), folder.filePath("two.json") };
        if (!before.isNull())
            for (const QString& path : paths)
                QVERIFY(TestSupport::writeFile(path, before));
        KxFileBatch batch;
        for (const QString& path : paths)
            QVERIFY(batch.add(path, after));
        // Nothing is in place before the commit.
        if (!before.isNull())
            QCOMPARE(TestSupport::readFile(paths.at(0)), before);
        QCOMPARE(batch.commit(), QStringList());
        for (const QString& path : paths)
            QCOMPARE(TestSupport::readFile(path), after);
        QCOMPARE(entries(folder.path()), QStringList({ "one.json", "two.json" }));
    }

    // Board files hold pupils' notes: a replaced file is the user's alone whatever its mode was.
    void committedFilesAreTheUsersAlone()
    {
        QTemporaryDir folder;
        const QString kept = folder.filePath("old.json");
        QVERIFY(TestSupport::writeFile(kept, "old"));
        QVERIFY(QFile::setPermissions(kept, QFileDevice::Permissions(0x6644)));
        KxFileBatch batch;
        QVERIFY(batch.add(kept, "new"));
        QVERIFY(batch.add(folder.filePath("new.json"), "new"));
        QCOMPARE(batch.commit(), QStringList());
        QCOMPARE(TestSupport::modeOf(kept), 0600);
        QCOMPARE(TestSupport::modeOf(folder.filePath("new.json")), 0600);
    }

    void failuresAreReportedAndTheRestIsWritten()
    {
        QTemporaryDir folder;
        const QString good = folder.filePath("good.json");
        const QString missingFolder = folder.filePath("missing/lost.json");
        // A folder where the file should be: the new file cannot take its place.
        const QString blocked = folder.filePath("blocked.json");
        QVERIFY(QDir().mkpath(blocked + "/inside"));

        KxFileBatch batch;
        QVERIFY(batch.add(good, "good"));
        QVERIFY(!batch.add(missingFolder, "lost"));
        QVERIFY(batch.add(blocked, "blocked"));
        QStringList failed = batch.commit();
        failed.sort();
        QCOMPARE(failed, QStringList({ blocked, missingFolder }));
        QCOMPARE(TestSupport::readFile(good), QByteArray("good"));
        QVERIFY(QFileInfo(blocked).isDir());
        QCOMPARE(entries(folder.path()), QStringList({ "good.json" }));
        // The batch is empty afterwards.
        QCOMPARE(batch.commit(), QStringList());
    }

    void batchDroppedWithoutCommitChangesNothing()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("kept.json");
        QVERIFY(TestSupport::writeFile(path, "old"));
        {
            KxFileBatch batch;
            QVERIFY(batch.add(path, "new"));
            QVERIFY(batch.add(folder.filePath("never.json"), "new"));
        }
        QCOMPARE(TestSupport::readFile(path), QByteArray("old"));
        QCOMPARE(entries(folder.path()), QStringList({ "kept.json" }));
    }

    // A child rewrites a set of files in batches until it is killed: every file is then whole,
    // of one generation, whatever moment the kill hit.
    void killedWriterLeavesWholeFiles()
    {
        QTemporaryDir folder;
        for (int round = 0; round < 4; ++round) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), { "--batch-child", folder.path() });
            QVERIFY(child.waitForStarted(10000));
            QVERIFY(child.waitForReadyRead(60000));
            QVERIFY(child.readAll().contains("writing"));
            QTest::qWait(50 + 70 * round);
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            for (int i = 0; i < kChildFiles; ++i) {
                const QString path = folder.filePath(QStringLiteral("%1.json").arg(i));
                QVERIFY2(isWholeGeneration(TestSupport::readFile(path)), qPrintable(path));
            }
        }
        // What the killed writers left beside the files goes with the next batch there.
        KxFileBatch batch;
        QVERIFY(batch.add(folder.filePath("0.json"), generation(0)));
        QCOMPARE(batch.commit(), QStringList());
        QCOMPARE(entries(folder.path()).size(), kChildFiles);
    }

    // New files left by killed batches (also the unhidden ones of older programs) go the first
    // time a batch writes into their folder; those of a batch still open stay, and so do files
    // that merely end in ".new".
    void leftoversGoAtNextUse()
    {
        QTemporaryDir folder;
        QVERIFY(TestSupport::writeFile(folder.filePath("a.json.0123abcd.new"), "killed"));
        QVERIFY(TestSupport::writeFile(folder.filePath(".b.json.89abcdef.new"), "killed"));
        QVERIFY(TestSupport::writeFile(folder.filePath("notes.new"), "a file of its own"));
        KxFileBatch open;
        QVERIFY(open.add(folder.filePath("c.json"), "open"));
        KxFileBatch batch;
        QVERIFY(batch.add(folder.filePath("a.json"), "a"));
        QCOMPARE(batch.commit(), QStringList());
        const QStringList during = entries(folder.path());
        QCOMPARE(during.size(), 3);
        QVERIFY(during.contains("a.json") && during.contains("notes.new"));
        QCOMPARE(open.commit(), QStringList());
        QCOMPARE(entries(folder.path()), QStringList({ "a.json", "c.json", "notes.new" }));
        QCOMPARE(TestSupport::readFile(folder.filePath("c.json")), QByteArray("open"));
    }
};

// The child of killedWriterLeavesWholeFiles: writes generation 0 whole, says so, then rewrites
// every file in batches, generation after generation, until killed.
static int runBatchChild(const QString& folder)
{
    const auto writeAll = [&folder](int g) {
        KxFileBatch batch;
        for (int i = 0; i < kChildFiles; ++i)
            batch.add(folder + QStringLiteral("/%1.json").arg(i), generation(g));
        return batch.commit().isEmpty();
    };
    if (!QFile::exists(folder + "/0.json") && !writeAll(0))
        return 1;
    QTextStream(stdout) << "writing" << Qt::endl;
    for (int g = 1;; ++g)
        writeAll(g);
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--batch-child") == 0)
        return runBatchChild(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestKxFileBatch test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kxfilebatch.moc"
