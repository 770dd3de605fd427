// What packwell writes, read back by packwell, Info-ZIP and Python's zipfile: names that other
// readers take, the choice between storing and deflating, and how an archive takes its name (the
// syncs before the rename, a kill part way, a full file system).
#include "packwell/packwell.h"
#include "packwell/ziptools.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::writeFile;

namespace {

// Text that deflates to about half its size, slowly enough (level 6) to catch a zip part way.
QByteArray hexText(qint64 bytes, quint32 seed)
{
    return ZipTools::randomBytes((bytes + 1) / 2, seed).toHex().left(int(bytes));
}

} // namespace

class TestPackwellRoundTrip : public QObject {
    Q_OBJECT

private:
    QString path(const QString& rel) const { return m_dir->filePath(rel); }
    // The sync and rename calls of one zip of `files` small files, in order ("fdatasync",
    // "rename", "fsync"), as strace sees them.
    QStringList syncCallsOfZip(int files);

    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init();

    void namesRoundTrip();
    void storedOrDeflated_data();
    void storedOrDeflated();
    void storedWithPassword();
    void syncsOnceBeforeTheRename();
    void killedZipLeavesNoArchive();
    void fullFileSystemFailsCleanly();
};

void TestPackwellRoundTrip::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestPackwellRoundTrip::namesRoundTrip()
{
    // Given name, the entry written, and whether the name had to change for the extraction.
    struct Name {
        QString given;
        QString written;
    };
    const QVector<Name> names {
        { QStringLiteral("课:导入.txt"), QStringLiteral("课:导入.txt") }, // not a drive: not ASCII
        { QStringLiteral("A:b.txt"), QStringLiteral("A_b.txt") },
        { QStringLiteral("tab\there.txt"), QStringLiteral("tab_here.txt") },
        { QStringLiteral("bell\a.txt"), QStringLiteral("bell_.txt") },
        { QStringLiteral("del\x7f.txt"), QStringLiteral("del_.txt") },
        { QStringLiteral("sub/C:x.txt"), QStringLiteral("sub/C:x.txt") }, // a drive only at the start
        { QStringLiteral("页面/笔记.json"), QStringLiteral("页面/笔记.json") },
    };
    QMap<QString, QByteArray> expected;
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray content = "content " + QByteArray::number(i);
        QVERIFY(writeFile(path("src/" + names.at(i).given), content));
        expected.insert(names.at(i).written, content);
    }
    // Every folder of the tree as ZipTools::tree lists them.
    expected.insert(QStringLiteral("sub/"), {});
    expected.insert(QStringLiteral("页面/"), {});

    Packwell packwell;
    QVERIFY(packwell.ZipDir(path("src"), path("names.zip"), {}, {}, {}, nullptr));
    QVector<QPair<QString, QString>> renamed;
    for (const Name& name : names) {
        if (name.given != name.written)
            renamed.append(qMakePair(QDir::cleanPath(path("src/" + name.given)), name.written));
    }
    auto sorted = [](QVector<QPair<QString, QString>> pairs) {
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    };
    QCOMPARE(sorted(packwell.GetRenamedEntries()), sorted(renamed));
    QStringList written = ZipTools::pythonEntryNames(path("names.zip"));
    written.sort();
    QStringList wanted;
    for (const Name& name : names)
        wanted.append(name.written);
    wanted.sort();
    QCOMPARE(written, wanted);

    // packwell's own extraction takes every name it wrote, and so do the other readers.
    QVERIFY2(packwell.UnZipFile(path("names.zip"), path("byPackwell"), {}, {}, {}, false, nullptr),
        qPrintable(QString::number(packwell.GetZIPState())));
    QCOMPARE(ZipTools::tree(path("byPackwell")), expected);
    QVERIFY(ZipTools::infoUnzip(path("names.zip"), path("byInfoZip")));
    QCOMPARE(ZipTools::tree(path("byInfoZip")), expected);
    const ZipTools::ProcessResult python = ZipTools::run(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])"),
            path("names.zip"), path("byPython") });
    QCOMPARE(python.exitCode, 0);
    QCOMPARE(ZipTools::tree(path("byPython")), expected);

    // A zip that changes no name says so.
    QVERIFY(packwell.ZipDir(path("byPackwell"), path("again.zip"), {}, {}, {}, nullptr));
    QVERIFY(packwell.GetRenamedEntries().isEmpty());
}

void TestPackwellRoundTrip::storedOrDeflated_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("method");
    // The data decides, not the name.
    QTest::newRow("random bytes named .jpg") << "shot.jpg" << ZipTools::randomBytes(200 << 10, 1) << "stor";
    QTest::newRow("text named .jpg") << "fake.jpg" << hexText(200 << 10, 2) << "defN";
    QTest::newRow("random bytes named .dat") << "blob.dat" << ZipTools::randomBytes(50 << 10, 3) << "stor";
    QTest::newRow("a PNG header then random bytes")
        << "board.png" << QByteArray("\x89PNG\r\n\x1a\n", 8) + ZipTools::randomBytes(100 << 10, 4) << "stor";
    // Past the size that is read whole: QuaZip stores or deflates it as it goes.
    QTest::newRow("large random bytes named .log")
        << "big.log" << ZipTools::randomBytes(3 << 20, 5) << "stor";
    QTest::newRow("large text named .mp4") << "notes.mp4" << hexText(3 << 20, 6) << "defN";
    // A compressible header before random bytes: the samples from the middle and the end decide.
    QTest::newRow("text header, random payload")
        << "clip.mp4" << hexText(16 << 10, 7) + ZipTools::randomBytes(2 << 20, 8) << "stor";
    QTest::newRow("random header, text payload")
        << "record.bin" << ZipTools::randomBytes(16 << 10, 9) + hexText(2 << 20, 10) << "defN";
    // Too small for a look: deflated as before.
    QTest::newRow("small random bytes") << "small.bin" << ZipTools::randomBytes(8 << 10, 11) << "defN";
}

void TestPackwellRoundTrip::storedOrDeflated()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, method);
    QVERIFY(writeFile(path("src/" + name), content));
    QVERIFY(writeFile(path("src/notes.json"), hexText(5000, 99)));

    Packwell packwell;
    QVERIFY(packwell.ZipDir(path("src"), path("out.zip"), {}, {}, {}, nullptr));
    const QMap<QString, QString> methods = ZipTools::entryMethods(path("out.zip"));
    QCOMPARE(methods.value(name), method);
    QCOMPARE(methods.value("notes.json"), QString("defN"));
    const ZipTools::ProcessResult test
        = ZipTools::run(QStringLiteral("unzip"), { QStringLiteral("-t"), path("out.zip") });
    QVERIFY2(test.exitCode == 0, test.out.constData());
    QVERIFY(packwell.UnZipFile(path("out.zip"), path("back"), {}, {}, {}, false, nullptr));
    QCOMPARE(ZipTools::tree(path("back")), ZipTools::tree(path("src")));
}

void TestPackwellRoundTrip::storedWithPassword()
{
    const QByteArray media = ZipTools::randomBytes(300 << 10, 21);
    const QByteArray text = hexText(300 << 10, 22);
    QVERIFY(writeFile(path("src/clip.mp4"), media));
    QVERIFY(writeFile(path("src/notes.txt"), text));
    Packwell packwell;
    QVERIFY(packwell.ZipFiles({ path("src/clip.mp4"), path("src/notes.txt") }, {}, path("locked.zip"),
        path("src"), QStringLiteral("secret"), {}, {}, nullptr));
    const QMap<QString, QString> methods = ZipTools::entryMethods(path("locked.zip"));
    QCOMPARE(methods.value("clip.mp4"), QString("stor"));
    QCOMPARE(methods.value("notes.txt"), QString("defN"));
    QVERIFY(ZipTools::infoUnzip(path("locked.zip"), path("byInfoZip"), QStringLiteral("secret")));
    QCOMPARE(ZipTools::tree(path("byInfoZip")), ZipTools::tree(path("src")));
    QVERIFY(packwell.UnZipFile(
        path("locked.zip"), path("byPackwell"), QStringLiteral("secret"), {}, {}, false, nullptr));
    QCOMPARE(ZipTools::tree(path("byPackwell")), ZipTools::tree(path("src")));
}

QStringList TestPackwellRoundTrip::syncCallsOfZip(int files)
{
    const QString src = path(QStringLiteral("src%1").arg(files));
    QStringList args { QStringLiteral("-f"), QStringLiteral("-e"),
        QStringLiteral("trace=fsync,fdatasync,rename"), QStringLiteral("-o"), src + ".strace",
        QStringLiteral(PACKWELL_LIMITCHILD), QString::number(1LL << 40), QStringLiteral("zip"), src + ".zip",
        src };
    for (int i = 0; i < files; ++i) {
        const QString file = src + QStringLiteral("/page%1/%2.json").arg(i % 10).arg(i);
        writeFile(file, hexText(200 + i % 3000, quint32(i)));
        args.append(file);
    }
    const ZipTools::ProcessResult r = ZipTools::run(QStringLiteral("strace"), args);
    if (r.exitCode != 0 || !r.out.startsWith("1 "))
        return { QStringLiteral("failed: ") + QString::fromUtf8(r.out) };
    QStringList calls;
    for (const QByteArray& line : TestSupport::readFile(src + ".strace").split('\n')) {
        for (const char* call : { "fdatasync(", "fsync(", "rename(" }) {
            if (line.contains(call) && !line.contains("resumed>"))
                calls.append(QString::fromLatin1(call).chopped(1));
        }
    }
    return calls;
}

void TestPackwellRoundTrip::syncsOnceBeforeTheRename()
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is not installed");
    // The data is synced, then the archive takes its name, then the folder is synced: once per
    // archive, whatever its entries.
    const QStringList once { "fdatasync", "rename", "fsync" };
    QCOMPARE(syncCallsOfZip(10), once);
    QCOMPARE(syncCallsOfZip(1000), once);
}

void TestPackwellRoundTrip::killedZipLeavesNoArchive()
{
    const QString big = path("src/recording.log");
    QVERIFY(writeFile(big, hexText(32 << 20, 31)));
    QVERIFY(QDir().mkpath(path("lesson")));
    const auto parts
        = [&] { return QDir(path("lesson")).entryList({ ".packwell-*" }, QDir::AllEntries | QDir::Hidden); };
    QProcess child;
    // Slowed down, so that the kill comes part way however fast the machine copies.
    QProcessEnvironment slow = QProcessEnvironment::systemEnvironment();
    slow.insert(QStringLiteral("PACKWELL_CHILD_CHUNK_DELAY_US"), QStringLiteral("100"));
    child.setProcessEnvironment(slow);
    child.start(QStringLiteral(PACKWELL_LIMITCHILD),
        { QString::number(1LL << 40), "zip", path("lesson/record.zip"), path("src"), big });
    QVERIFY(child.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(
        !parts().isEmpty() && QFileInfo(path("lesson/") + parts().first()).size() > 0, 120000);
    child.kill(); // SIGKILL
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(!QFileInfo::exists(path("lesson/record.zip")));
    QCOMPARE(parts().size(), 1);
    // The next zip into the folder takes the place of what the killed one left.
    QVERIFY(writeFile(path("small/a.json"), "{}"));
    Packwell packwell;
    QVERIFY(packwell.ZipDir(path("small"), path("lesson/record.zip"), {}, {}, {}, nullptr));
    QVERIFY(parts().isEmpty());
    const ZipTools::ProcessResult test
        = ZipTools::run(QStringLiteral("unzip"), { QStringLiteral("-t"), path("lesson/record.zip") });
    QCOMPARE(test.exitCode, 0);
}

void TestPackwellRoundTrip::fullFileSystemFailsCleanly()
{
    // The archive's folder is a tmpfs of 64 MiB that fills up once the zip has begun.
    QVERIFY(writeFile(path("src/clip.mp4"), ZipTools::randomBytes(8 << 20, 41)));
    QVERIFY(writeFile(path("src/notes.json"), hexText(1 << 20, 42)));
    QVERIFY(QDir().mkpath(path("out")));
    const ZipTools::ProcessResult r = ZipTools::run(QStringLiteral(PACKWELL_LIMITCHILD),
        { "fill", "zip", path("out/record.zip"), path("src"), path("src/notes.json"), path("src/clip.mp4") });
    if (r.exitCode == 77)
        QSKIP("no tmpfs can be mounted here");
    QCOMPARE(r.exitCode, 0);
    const QList<QByteArray> fields = r.out.trimmed().split(' ');
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields.at(0), QByteArray("0"));
    const int state = fields.at(1).toInt();
    QVERIFY2(state == Packwell::ZipWriteError || state == Packwell::ZipEntryError
            || state == Packwell::ArchiveError,
        r.out.constData());
    // Neither an archive nor a temporary file is left in the full folder.
    QCOMPARE(fields.at(2), QByteArray("-"));
}

QTEST_GUILESS_MAIN(TestPackwellRoundTrip)
#include "tst_packwellroundtrip.moc"
