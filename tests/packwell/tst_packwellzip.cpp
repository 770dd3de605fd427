// Zipping with Packwell, checked with Info-ZIP's unzip as the outside reader.
#include "packwell/packwell.h"
#include "packwell/ziptools.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <functional>
#include <thread>

using TestSupport::writeFile;

// One call of the table of failures: makes its fixture below `root` and calls `packwell`.
using ZipCall = std::function<bool(Packwell& packwell, const QString& root)>;
// QTest::addColumn and QFETCH carry their values in a QVariant, so ZipCall must be a known
// metatype. The declaration has to come before failures_data() uses the type as a column.
Q_DECLARE_METATYPE(ZipCall)

class TestPackwellZip : public QObject {
    Q_OBJECT

private:
    // Builds a path below the temporary folder and creates nothing. `rel` must be relative,
    // because QTemporaryDir::filePath() refuses an absolute path. It needs m_dir, so it can't be
    // called before init() has run.
    QString path(const QString& rel) const { return m_dir->filePath(rel); }
    // The folder of a lesson's material: the file in the root, the one in a sub-folder and the
    // empty sub-folder are zipped; the hidden file, the hidden folder and the link are not.
    QString makeLessonFolder();

    // Replaced by init() for each test and each data row, which also deletes the folder of the row
    // before. Nothing on disk carries over from one row to the next.
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    // Qt Test calls this by name before each test function, and again before each row of a
    // data-driven one.
    void init();

    // Qt Test pairs a slot with the one of the same name ending in `_data`. That one runs first,
    // once, and then the test runs once for each row it made.
    void lessonFolder_data();
    void lessonFolder();
    void failures_data();
    void failures();
    void writeFailures_data();
    void writeFailures();
    void entriesAsQuaZipDeflatesThem();
    void fullDiskAmongSmallEntries_data();
    void fullDiskAmongSmallEntries();
    void anotherMinizipFirst();
    void oldArchiveIsReplaced();
    void stateSurvivesSuccess();
    void progressTotals();
    void cancelFromAnotherThread();
    void twoObjectsOnTwoThreads();
    void password();
    void chineseNames();
    void namedCodec();
    void baseFolderOnlyAsPrefix_data();
    void baseFolderOnlyAsPrefix();
    void fileLargerThan4GiB();
    void oldArchiveStaysUntilTheNewIsWhole_data();
    void oldArchiveStaysUntilTheNewIsWhole();
    void backslashIsPartOfTheName();
    void progressEndsAtItsTotal_data();
    void progressEndsAtItsTotal();
};

void TestPackwellZip::init()
{
    // The new folder is made before the assignment destroys the old QTemporaryDir, whose
    // destructor removes its folder with all its contents.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestPackwellZip::makeLessonFolder()
{
    const QString folder = path(QStringLiteral("lesson/material"));
    writeFile(folder + "/spec.json", R"({"course":"x"})");
    // Hex of 10000 random bytes is 20000 characters drawn from 16 symbols, so deflate can shrink
    // it. lessonFolder() relies on that when it expects this entry to be deflated.
    writeFile(folder + "/seatsTable/a.json", ZipTools::randomBytes(10000, 1).toHex());
    // With no file inside, this folder can reach the archive only through an entry of its own.
    // seatsTable needs none, since its name is part of its file's entry.
    QDir().mkpath(folder + "/originalCoursewares");
    writeFile(folder + "/.hidden", "not zipped");
    writeFile(folder + "/.cache/blob", "not zipped");
    // The target of both links lies beside the lesson folder, not in it. A zip that followed
    // either link would carry this file along, and the comparison of trees in lessonFolder() would
    // fail.
    writeFile(path("outside/secret.txt"), "must not travel");
    QFile::link(path("outside/secret.txt"), folder + "/secret-link.txt");
    QFile::link(path("outside"), folder + "/outside-link");
    return folder;
}

void TestPackwellZip::lessonFolder_data()
{
    QTest::addColumn<bool>("backslashes");
    QTest::addColumn<bool>("trailing");
    QTest::newRow("slashes") << false << false;
    QTest::newRow("slashes, trailing separator") << false << true;
    QTest::newRow("backslashes") << true << false;
    QTest::newRow("backslashes, trailing separator") << true << true;
}

void TestPackwellZip::lessonFolder()
{
    QFETCH(bool, backslashes);
    QFETCH(bool, trailing);
    const QString folder = makeLessonFolder();
    // The trailing separator is added before the replacement below, so in the row with both flags
    // it becomes a backslash as well: "/lesson/material/" turns into "\lesson\material\".
    QString given = trailing ? folder + "/" : folder;
    QString archive = path("lesson/material.zip");
    if (backslashes) {
        given.replace('/', '\\');
        archive.replace('/', '\\');
    }

    Packwell packwell;
    QVERIFY(packwell.ZipDir(given, archive, {}, {}, {}, nullptr));
    QCOMPARE(packwell.GetZIPState(), Packwell::NoFailure);

    // Spelled with slashes in each row, so the rows with backslashes also prove that the archive
    // landed at the real path and not in a file with backslashes in its name.
    const QString written = path("lesson/material.zip");
    // The lists are compared with their order: the file in the root, the file in the sub-folder,
    // then the empty folder, whose entry ends in "/". seatsTable gets no entry of its own.
    const QStringList expected { "spec.json", "seatsTable/a.json", "originalCoursewares/" };
    QCOMPARE(ZipTools::entryNames(written), expected);
    const QMap<QString, QString> methods = ZipTools::entryMethods(written);
    // The method names are those Info-ZIP prints: "defN" for normal deflate, "stor" for data
    // stored as it is. A folder entry has no data to deflate.
    QCOMPARE(methods.value("spec.json"), QString("defN"));
    QCOMPARE(methods.value("seatsTable/a.json"), QString("defN"));
    QCOMPARE(methods.value("originalCoursewares/"), QString("stor"));

    QVERIFY(ZipTools::infoUnzip(written, path("byInfoZip")));
    // The tree on disk also holds what must not be zipped. Each of these names is taken out and
    // must have been there (remove() returns 1), so a fixture that failed to make a link or a
    // hidden file is noticed.
    QMap<QString, QByteArray> original = ZipTools::tree(folder);
    for (const char* left : { ".hidden", ".cache/", ".cache/blob", "secret-link.txt", "outside-link" })
        QVERIFY2(original.remove(left) == 1, qPrintable(left));
    QCOMPARE(ZipTools::tree(path("byInfoZip")), original);

    // The same object unzips what it zipped, and its result is held against the same trimmed map
    // as that of Info-ZIP.
    QVERIFY(packwell.UnZipFile(written, path("byPackwell"), {}, {}, {}, false, nullptr));
    QCOMPARE(ZipTools::tree(path("byPackwell")), original);
}

// The rows hold calls instead of paths because this function runs before init() has made the
// folder of a row. Each call gets that folder as `root` from failures() and builds its fixture
// there.
void TestPackwellZip::failures_data()
{
    QTest::addColumn<ZipCall>("call");
    QTest::addColumn<int>("state");

    // An empty `rel` passes an empty folder path instead of `root` itself. Any other `rel` must
    // start with "/", as it is appended to `root` as it stands.
    const auto zipDir = [](const QString& rel) {
        return [rel](Packwell& p, const QString& root) {
            return p.ZipDir(rel.isEmpty() ? QString() : root + rel, root + "/out.zip", {}, {}, {}, nullptr);
        };
    };
    QTest::newRow("empty folder path") << ZipCall(zipDir({})) << int(Packwell::ZipNoSource);
    QTest::newRow("missing folder") << ZipCall(zipDir("/missing")) << int(Packwell::ZipNoSource);
    QTest::newRow("empty folder") << ZipCall([](Packwell& p, const QString& root) {
        QDir().mkpath(root + "/empty");
        return p.ZipDir(root + "/empty", root + "/out.zip", {}, {}, {}, nullptr);
    }) << int(Packwell::ZipNoSource);
    QTest::newRow("only empty sub-folders") << ZipCall([](Packwell& p, const QString& root) {
        QDir().mkpath(root + "/src/a");
        QDir().mkpath(root + "/src/b/c");
        return p.ZipDir(root + "/src", root + "/out.zip", {}, {}, {}, nullptr);
    }) << int(Packwell::ZipNoSource);
    // Two files exist here, yet they hold no byte between them, and that counts as no source. An
    // empty file beside one with content is zipped, as entriesAsQuaZipDeflatesThem() shows with
    // empty.txt.
    QTest::newRow("only empty files") << ZipCall([](Packwell& p, const QString& root) {
        writeFile(root + "/src/a.txt", {});
        writeFile(root + "/src/sub/b.txt", {});
        return p.ZipDir(root + "/src", root + "/out.zip", {}, {}, {}, nullptr);
    }) << int(Packwell::ZipNoSource);
    QTest::newRow("both lists empty, empty base") << ZipCall([](Packwell& p, const QString& root) {
        return p.ZipFiles({}, {}, root + "/out.zip", {}, {}, {}, {}, nullptr);
    }) << int(Packwell::ZipNoSource);
    // The base folder is missed only once there is something to zip: here a file is listed and the
    // answer is ZipNoBaseFolder, while the row above, with no base either, gives ZipNoSource.
    QTest::newRow("empty base folder") << ZipCall([](Packwell& p, const QString& root) {
        writeFile(root + "/a.txt", "a");
        return p.ZipFiles({ root + "/a.txt" }, {}, root + "/out.zip", {}, {}, {}, {}, nullptr);
    }) << int(Packwell::ZipNoBaseFolder);
    QTest::newRow("only folders") << ZipCall([](Packwell& p, const QString& root) {
        QDir().mkpath(root + "/f");
        return p.ZipFiles({}, { root + "/f" }, root + "/out.zip", root, {}, {}, {}, nullptr);
    }) << int(Packwell::ZipNoSource);
    // One missing file fails the whole call. The file that does exist is not zipped on its own.
    QTest::newRow("a listed file is missing") << ZipCall([](Packwell& p, const QString& root) {
        writeFile(root + "/a.txt", "a");
        return p.ZipFiles(
            { root + "/a.txt", root + "/gone.txt" }, {}, root + "/out.zip", root, {}, {}, {}, nullptr);
    }) << int(Packwell::ZipNoSource);
    QTest::newRow("a non-empty folder in the archive's place") << ZipCall(
        [](Packwell& p, const QString& root) {
            writeFile(root + "/src/a.txt", "a");
            writeFile(root + "/out.zip/keep.txt", "keep");
            // failures() expects false from the call. If keep.txt was lost or changed, the `||`
            // turns the result into true, so the damage fails the row even when ZipDir() itself
            // reported the failure.
            const bool ok = p.ZipDir(root + "/src", root + "/out.zip", {}, {}, {}, nullptr);
            return ok || TestSupport::readFile(root + "/out.zip/keep.txt") != "keep"; // the old one stays
        }) << int(Packwell::ZipCreateError);
    QTest::newRow("archive folder missing") << ZipCall([](Packwell& p, const QString& root) {
        writeFile(root + "/src/a.txt", "a");
        return p.ZipDir(root + "/src", root + "/no/such/out.zip", {}, {}, {}, nullptr);
    }) << int(Packwell::ZipCreateError);
    // Files under /sys claim a size of one page and give back only what they hold.
    const QString shrinking = "/sys/devices/system/cpu/online";
    // The row is added only where the file really behaves this way. A claimed size of 4096 against
    // the 4 bytes of "0-7" and its line end adds it; where the sizes agree there is nothing to
    // test.
    if (QFileInfo(shrinking).size() > TestSupport::readFile(shrinking).size()) {
        QTest::newRow("a file shorter than its size") << ZipCall(
            [shrinking](Packwell& p, const QString& root) {
                return p.ZipFiles({ shrinking }, {}, root + "/out.zip", "/sys", {}, {}, {}, nullptr);
            }) << int(Packwell::ZipReadError);
    }
    QTest::newRow("cancel flag already set") << ZipCall([](Packwell& p, const QString& root) {
        writeFile(root + "/src/a.txt", "a");
        bool cancel = true;
        // The spy has to exist before the call. One progress signal is enough to make the call
        // return true, which failures() takes as a failed row.
        QSignalSpy spy(&p, &Packwell::progress);
        const bool ok = p.ZipDir(root + "/src", root + "/out.zip", {}, {}, {}, &cancel);
        return ok || !spy.isEmpty(); // stopped before the first chunk
    }) << int(Packwell::ZipCancelled);
}

// Runs one row against a fresh folder. The archive is looked for with isFile(), not exists(),
// because the row with a folder in the archive's place rightly leaves that folder there.
void TestPackwellZip::failures()
{
    QFETCH(ZipCall, call);
    QFETCH(int, state);
    // A new object for each row starts at NoFailure, so the state compared below must come from
    // this call and can't be left from an earlier one.
    Packwell packwell;
    QVERIFY(!call(packwell, m_dir->path()));
    QCOMPARE(int(packwell.GetZIPState()), state);
    // A failed zip leaves no archive, and nothing it wrote.
    QVERIFY(!QFileInfo(path("out.zip")).isFile());
    // The names start with a dot, so without QDir::Hidden the list would be empty even if such a
    // file had been left behind.
    QCOMPARE(
        QDir(m_dir->path()).entryList({ ".packwell-*" }, QDir::AllEntries | QDir::Hidden), QStringList());
}

void TestPackwellZip::writeFailures_data()
{
    QTest::addColumn<qint64>("dataBytes");
    QTest::addColumn<qint64>("limitFromEnd"); // the file size limit, counted back from the
                                              // size the archive has without one; 0: 100 bytes
    QTest::addColumn<int>("state");
    // QuaZip keeps up to 64 KiB of compressed data before it writes.
    QTest::newRow("a chunk cannot be written")
        << qint64(1 << 20) << qint64(0) << int(Packwell::ZipWriteError);
    // 20000 bytes fit into that buffer, so the 100-byte limit is not met while the data is passed
    // in, but when the entry is closed and the buffer has to be written.
    QTest::newRow("the entry cannot be finished")
        << qint64(20000) << qint64(0) << int(Packwell::ZipEntryError);
    // The limit is 10 bytes short of the full size. A zip file ends with a record of at least 22
    // bytes, so the entry itself is written whole and the failure falls on closing the archive.
    QTest::newRow("the archive cannot be finished")
        << qint64(20000) << qint64(10) << int(Packwell::ArchiveError);
}

void TestPackwellZip::writeFailures()
{
    QFETCH(qint64, dataBytes);
    QFETCH(qint64, limitFromEnd);
    QFETCH(int, state);
    const QString file = path("random.bin");
    writeFile(file, ZipTools::randomBytes(dataBytes, 7));

    Packwell packwell;
    // This first zip, without a limit, is there for its size: the limit of the last row is counted
    // back from it. If full.zip came to 20150 bytes, the limit would be 20140.
    QVERIFY(packwell.ZipFiles({ file }, {}, path("full.zip"), m_dir->path(), {}, {}, {}, nullptr));
    const qint64 limit = limitFromEnd ? QFileInfo(path("full.zip")).size() - limitFromEnd : 100;

    // The limited zip runs in a child process, so the limit does not touch this one. The arguments
    // are the limit, the action, the archive, the base folder and then the files.
    const ZipTools::ProcessResult r = ZipTools::run(QStringLiteral(PACKWELL_LIMITCHILD),
        { QString::number(limit), "zip", path("limited.zip"), m_dir->path(), file });
    // The child exits with 0 although the zip fails. The outcome is in its output: "0 " for the
    // false result, followed by the number of the state.
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.trimmed(), QByteArray("0 ") + QByteArray::number(state));
}

void TestPackwellZip::entriesAsQuaZipDeflatesThem()
{
    // Text and random bytes in turn, on both sides of the size up to which an entry is deflated
    // in memory, so that what one entry leaves in a reused deflate state would show in the next.
    const auto text
        = [](int bytes, quint32 seed) { return ZipTools::randomBytes(bytes, seed).toHex().left(bytes); };
    // The .json contents are hex digits cut to the wanted length, which deflate shrinks; the .bin
    // ones are raw random bytes. limit.json has 1048576 bytes and past.json one more, so they lie
    // on either side of the size limit.
    const QVector<ZipTools::Entry> files { { "empty.txt", {} }, { "one.txt", "x" },
        { "chunk.json", text(4096, 1) }, { "random.bin", ZipTools::randomBytes(20000, 2) },
        { "page/notes.json", text(30000, 3) }, { "limit.json", text(1 << 20, 4) },
        { "past.json", text((1 << 20) + 1, 5) }, { "clip.bin", ZipTools::randomBytes(3 << 20, 6) },
        { "page/last.json", text(5000, 7) } };
    for (const ZipTools::Entry& file : files)
        writeFile(path("src/" + file.first), file.second);

    Packwell packwell;
    QVERIFY(packwell.ZipDir(path("src"), path("out.zip"), {}, {}, {}, nullptr));
    // What readers see of each entry is what QuaZip writes when it deflates the entry itself.
    // Random bytes look compressed already and are stored: their CRC and size as they are, their
    // data not deflated.
    QVERIFY(ZipTools::writeRawArchive(path("quazip.zip"), files));
    const QStringList details = ZipTools::pythonEntryDetails(path("out.zip"));
    const QStringList quazip = ZipTools::pythonEntryDetails(path("quazip.zip"));
    // The counts are checked before the loop, which uses one index for both lists. The entries
    // must also come in the same order in both, since they are paired by position.
    QCOMPARE(details.size(), files.size());
    QCOMPARE(quazip.size(), files.size());
    for (int i = 0; i < details.size(); ++i) {
        // Splitting at spaces works because none of the names above contains one. Field 0 is the
        // name, field 1 the CRC, and fields 2 and 3 the two sizes, which are equal when an entry
        // is stored.
        const QStringList ours = details.at(i).split(' ');
        const QStringList theirs = quazip.at(i).split(' ');
        if (ours.at(0).endsWith(".bin")) {
            QCOMPARE(ours.at(1), theirs.at(1)); // CRC
            QCOMPARE(ours.at(2), ours.at(3)); // stored: as many bytes as the content
            QCOMPARE(ours.at(4), QString("0"));
        } else {
            // The whole line must match, compressed size included. A deflate state that kept
            // something from the entry before would change that size.
            QCOMPARE(details.at(i), quazip.at(i));
        }
    }
    QVERIFY(ZipTools::infoUnzip(path("out.zip"), path("back")));
    QCOMPARE(ZipTools::tree(path("back")), ZipTools::tree(path("src")));
}

void TestPackwellZip::fullDiskAmongSmallEntries_data()
{
    QTest::addColumn<double>("share"); // of the archive's full size that the disk takes
    QTest::newRow("early") << 0.05;
    QTest::newRow("half way") << 0.5;
    // This share must still fall among the entries and not in the directory at the archive's end,
    // because the test accepts only the states of a failed entry, not ArchiveError.
    QTest::newRow("near the last entry") << 0.8;
}

void TestPackwellZip::fullDiskAmongSmallEntries()
{
    QFETCH(double, share);
    QStringList files;
    // Each file has its own size and seed: the first holds 2000 hex digits, the last 2798. They
    // spread over four folders, so number 250 becomes src/page2/250.json.
    for (int i = 0; i < 400; ++i) {
        files << path(QString("src/page%1/%2.json").arg(i / 100).arg(i));
        writeFile(files.last(), ZipTools::randomBytes(1000 + i, quint32(i)).toHex());
    }
    Packwell packwell;
    QVERIFY(packwell.ZipFiles(files, {}, path("full.zip"), path("src"), {}, {}, {}, nullptr));
    const qint64 limit = qint64(QFileInfo(path("full.zip")).size() * share);

    // Written through a buffer, the refused write still fails the entry it belongs to.
    const ZipTools::ProcessResult r = ZipTools::run(QStringLiteral(PACKWELL_LIMITCHILD),
        QStringList { QString::number(limit), "zip", path("limited.zip"), path("src") } + files);
    QCOMPARE(r.exitCode, 0);
    // value() gives an empty array for a field that is missing, so a child that printed too little
    // fails the checks below instead of being read past the end of the list.
    const QList<QByteArray> outcome = r.out.trimmed().split(' ');
    QCOMPARE(outcome.value(0), QByteArray("0"));
    // Where exactly the limit falls depends on the compressed sizes, so it may be met while an
    // entry is opened, written or closed. Each of these counts as a failure of that entry.
    const QList<int> entryStates { Packwell::ZipCreateError, Packwell::ZipWriteError,
        Packwell::ZipEntryError };
    QVERIFY2(entryStates.contains(outcome.value(1).toInt()), r.out.constData());
    // Holds as well when no archive was left, since QFileInfo gives the size of a missing file as
    // 0.
    QVERIFY(QFileInfo(path("limited.zip")).size() <= limit);
}

void TestPackwellZip::anotherMinizipFirst()
{
    // Where the system's minizip comes before QuaZip, it takes QuaZip's calls, writes the archive
    // into a file named by the device's bytes in the working folder and reports success.
    const QString file = path("src/pupils.json");
    writeFile(file, ZipTools::randomBytes(5000, 3).toHex());
    Packwell packwell;
    // Made in this process, where the calls reach QuaZip, so that good.zip is a sound archive.
    // When the child then answers UnzipNoArchive, the archive can't be to blame.
    QVERIFY(packwell.ZipFiles({ file }, {}, path("good.zip"), path("src"), {}, {}, {}, nullptr));
    // The child runs with this as its working folder. A file written there under a stray name
    // would be found by the last check, which wants the folder empty.
    const QString work = path("work");
    QVERIFY(QDir().mkpath(work));

    ZipTools::ProcessResult r = ZipTools::run(QStringLiteral(PACKWELL_MINIZIPCHILD),
        { "1073741824", "zip", path("out.zip"), path("src"), file }, work);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.trimmed(), QByteArray("0 ") + QByteArray::number(Packwell::ZipCreateError));
    QVERIFY(!QFileInfo::exists(path("out.zip")));

    r = ZipTools::run(QStringLiteral(PACKWELL_MINIZIPCHILD),
        { "1073741824", "unzip", path("good.zip"), path("dest") }, work);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.trimmed(), QByteArray("0 ") + QByteArray::number(Packwell::UnzipNoArchive));
    // A dest folder that was never made passes too, since the list of a missing folder is empty.
    // NoDotAndDotDot is needed, or "." and ".." would be listed for an existing one.
    QCOMPARE(
        QDir(path("dest")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestPackwellZip::oldArchiveIsReplaced()
{
    writeFile(path("src/new.txt"), "new");
    // The old content can't be opened as a zip, so adding to it would not work. One name in the
    // result shows that the file was replaced as a whole.
    writeFile(path("out.zip"), "an old archive that is not even a zip file");
    Packwell packwell;
    QVERIFY(packwell.ZipDir(path("src"), path("out.zip"), {}, {}, {}, nullptr));
    QCOMPARE(ZipTools::entryNames(path("out.zip")), QStringList { "new.txt" });
}

// GetZIPState() tells the last failure, not the outcome of the last call: a success leaves it as
// it was. A caller must go by the returned bool and read the state only after false.
void TestPackwellZip::stateSurvivesSuccess()
{
    Packwell packwell;
    QCOMPARE(packwell.GetZIPState(), Packwell::NoFailure);
    QVERIFY(!packwell.ZipDir(path("missing"), path("out.zip"), {}, {}, {}, nullptr));
    QCOMPARE(packwell.GetZIPState(), Packwell::ZipNoSource);
    writeFile(path("src/a.txt"), "a");
    QVERIFY(packwell.ZipDir(path("src"), path("out.zip"), {}, {}, {}, nullptr));
    QCOMPARE(packwell.GetZIPState(), Packwell::ZipNoSource);
}

void TestPackwellZip::progressTotals()
{
    const QList<int> sizes { 0, 1, 4096, 4097, 10000 };
    qint64 total = 0;
    int chunks = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        writeFile(path("src/f%1.bin").arg(i), ZipTools::randomBytes(sizes[i], i));
        total += sizes[i];
        // Rounds up to whole chunks of 4096 bytes. The five sizes give 0, 1, 1, 2 and 3, so 7
        // signals are expected for 18194 bytes; the empty file and the empty folder add none.
        chunks += (sizes[i] + 4095) / 4096;
    }
    QDir().mkpath(path("src/empty"));

    Packwell packwell;
    QSignalSpy spy(&packwell, &Packwell::progress);
    QVERIFY(packwell.ZipDir(path("src"), path("out.zip"), {}, {}, {}, nullptr));
    QCOMPARE(spy.count(), chunks);
    qlonglong previous = 0;
    for (const QList<QVariant>& args : qAsConst(spy)) {
        // The arguments of the signal are the phase, the total and the bytes done so far over all
        // files. The total must be right from the first signal on, not grow with the files.
        QCOMPARE(args.at(0).toInt(), int(Packwell::Zipping));
        QCOMPARE(args.at(1).toLongLong(), total);
        const qlonglong done = args.at(2).toLongLong();
        // Each signal must move forward, by one chunk at most. A last chunk may be smaller, such
        // as the single byte left of the file with 4097.
        QVERIFY(done > previous && done - previous <= 4096);
        previous = done;
    }
    QCOMPARE(previous, total);
}

void TestPackwellZip::cancelFromAnotherThread()
{
    // 32 MiB make 8192 chunks, which leaves the zip far from its end when the flag is set after
    // the first one.
    const qint64 size = 32 << 20;
    writeFile(path("src/big.bin"), ZipTools::randomBytes(size, 3));

    // ZipDir() takes a pointer to a plain bool and reads it while this thread writes it, so the
    // write below is an atomic store. The other locals belong to the worker until join() and are
    // read here only after it.
    bool cancel = false;
    QSemaphore started;
    qlonglong lastDone = 0;
    bool result = true;
    Packwell::ZipFileState state = Packwell::NoFailure;
    std::thread worker([&] {
        Packwell packwell;
        // The lambda must run inside the emit, on the worker, as that thread has no event loop to
        // deliver a queued call. lastDone is 0 only until the first signal, so the semaphore is
        // released once from here.
        QObject::connect(
            &packwell, &Packwell::progress, &packwell,
            [&](int, qlonglong, qlonglong done) {
                if (lastDone == 0)
                    started.release();
                lastDone = done;
            },
            Qt::DirectConnection);
        result = packwell.ZipDir(path("src"), path("out.zip"), {}, {}, {}, &cancel);
        state = packwell.GetZIPState();
        started.release(); // in case it ended before the first chunk was seen
    });
    const bool sawProgress = started.tryAcquire(1, 60000);
    __atomic_store_n(&cancel, true, __ATOMIC_RELEASE);
    // The join comes before the checks. A failing QVERIFY returns from the function, and
    // destroying a std::thread that was not joined ends the whole program.
    worker.join();
    QVERIFY(sawProgress);
    QVERIFY(!result);
    QCOMPARE(state, Packwell::ZipCancelled);
    QVERIFY2(lastDone < size, "the zip ran to its end");
}

void TestPackwellZip::twoObjectsOnTwoThreads()
{
    struct Job {
        QString folder;
        qint64 bytes = 0;
        qlonglong total = 0;
        qlonglong done = 0;
        bool zipped = false;
        bool unzipped = false;
    };
    Job jobs[2];
    for (int i = 0; i < 2; ++i) {
        jobs[i].folder = path(QString("src%1").arg(i));
        // The sizes differ, 3 MiB and 8 MiB, so that a total or a count that slipped from one
        // object to the other would show.
        jobs[i].bytes = (3 + 5 * i) << 20;
        writeFile(jobs[i].folder + "/data.bin", ZipTools::randomBytes(jobs[i].bytes, 10 + i));
    }
    const auto work = [this](Job& job) {
        Packwell packwell;
        QObject::connect(
            &packwell, &Packwell::progress, &packwell,
            [&job](int, qlonglong total, qlonglong done) {
                // The zip and the unzip report through the same connection, and the later one
                // overwrites the earlier. The values checked at the end are therefore those of
                // UnZipFile().
                job.total = total;
                job.done = done;
            },
            Qt::DirectConnection);
        job.zipped = packwell.ZipDir(job.folder, job.folder + ".zip", {}, {}, {}, nullptr);
        job.unzipped
            = packwell.UnZipFile(job.folder + ".zip", job.folder + "-out", {}, {}, {}, false, nullptr);
    };
    // std::thread copies its arguments. Without std::ref the lambda could not bind its Job& and
    // the results would not reach the array.
    std::thread first(work, std::ref(jobs[0]));
    std::thread second(work, std::ref(jobs[1]));
    first.join();
    second.join();
    // The jobs are read only after both joins, and no QVERIFY stands before them, so no thread is
    // still running if a check returns early.
    for (const Job& job : jobs) {
        QVERIFY(job.zipped && job.unzipped);
        QCOMPARE(job.total, job.bytes);
        QCOMPARE(job.done, job.bytes);
        QCOMPARE(ZipTools::tree(job.folder + "-out"), ZipTools::tree(job.folder));
    }
}

void TestPackwellZip::password()
{
    writeFile(path("src/secret.txt"), "classified lesson notes");
    Packwell packwell;
    QVERIFY(packwell.ZipDir(path("src"), path("out.zip"), "s3cret", "a comment", {}, nullptr));

    // With a wrong password the reader must fail. It may still have created the file before it
    // gave up, so an empty one is accepted, but not one with content.
    QVERIFY(!ZipTools::infoUnzip(path("out.zip"), path("wrong"), "wrong"));
    QVERIFY(!QFile::exists(path("wrong/secret.txt"))
        || TestSupport::readFile(path("wrong/secret.txt")).isEmpty());
    QVERIFY(ZipTools::infoUnzip(path("out.zip"), path("right"), "s3cret"));
    QCOMPARE(TestSupport::readFile(path("right/secret.txt")), QByteArray("classified lesson notes"));
    // `unzip -z` prints the comment of the archive, which ZipDir() takes right after the password.
    const ZipTools::ProcessResult listing = ZipTools::run("unzip", { "-z", path("out.zip") });
    QVERIFY(listing.out.contains("a comment"));

    QVERIFY(packwell.UnZipFile(path("out.zip"), path("packwell"), "s3cret", {}, {}, false, nullptr));
    QCOMPARE(TestSupport::readFile(path("packwell/secret.txt")), QByteArray("classified lesson notes"));
}

void TestPackwellZip::chineseNames()
{
    const QByteArray slides = ZipTools::randomBytes(5000, 9);
    writeFile(path("src/课件.pptx"), slides);
    writeFile(path("src/第一课/板书.png"), "png");

    Packwell packwell;
    QVERIFY(packwell.ZipDir(path("src"), path("out.zip"), {}, {}, {}, nullptr));
    QStringList names = ZipTools::entryNames(path("out.zip"));
    // Sorted because the order of the entries is not the point here. The expected list is in the
    // order of the characters' code points.
    names.sort();
    QCOMPARE(names, (QStringList { "第一课/板书.png", "课件.pptx" }));
    // Flagged as UTF-8: Python's reader would decode unflagged names as code page 437.
    names = ZipTools::pythonEntryNames(path("out.zip"));
    names.sort();
    QCOMPARE(names, (QStringList { "第一课/板书.png", "课件.pptx" }));

    QVERIFY(ZipTools::infoUnzip(path("out.zip"), path("byInfoZip")));
    QCOMPARE(TestSupport::readFile(path("byInfoZip/课件.pptx")), slides);
    QVERIFY(packwell.UnZipFile(path("out.zip"), path("byPackwell"), {}, {}, {}, false, nullptr));
    QCOMPARE(ZipTools::tree(path("byPackwell")), ZipTools::tree(path("src")));

    // And an archive that Info-ZIP wrote.
    QCOMPARE(ZipTools::run("zip", { "-q", "-r", path("infozip.zip"), "." }, path("src")).exitCode, 0);
    QVERIFY(packwell.UnZipFile(path("infozip.zip"), path("fromInfoZip"), {}, {}, {}, false, nullptr));
    QCOMPARE(ZipTools::tree(path("fromInfoZip")), ZipTools::tree(path("src")));
}

void TestPackwellZip::namedCodec()
{
    writeFile(path("src/课件.pptx"), "slides");
    Packwell packwell;
    QVERIFY(packwell.ZipDir(path("src"), path("gbk.zip"), {}, {}, "GBK", nullptr));
    const QByteArray raw = TestSupport::readFile(path("gbk.zip"));
    // Entry names stand uncompressed in a zip file, so their bytes can be searched for in the raw
    // archive. The next check makes sure the name is not there in UTF-8 as well.
    QVERIFY(raw.contains(QTextCodec::codecForName("GBK")->fromUnicode("课件.pptx")));
    QVERIFY(!raw.contains(QString("课件.pptx").toUtf8()));

    // The same codec has to be named again for reading. Its place differs: it follows the password
    // here, while ZipDir() has the comment between the two.
    QVERIFY(packwell.UnZipFile(path("gbk.zip"), path("out"), {}, "GBK", {}, false, nullptr));
    QCOMPARE(TestSupport::readFile(path("out/课件.pptx")), QByteArray("slides"));

    // An unknown codec name falls back to the default instead of failing deep inside QuaZip.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown file name codec"));
    // The warning has to be announced before this call. Qt Test also fails the test if an
    // announced message never comes, so the fallback can't go silent unnoticed.
    QVERIFY(packwell.ZipDir(path("src"), path("unknown.zip"), {}, {}, "no-such-codec", nullptr));
    QCOMPARE(ZipTools::entryNames(path("unknown.zip")), QStringList { "课件.pptx" });
}

void TestPackwellZip::baseFolderOnlyAsPrefix_data()
{
    QTest::addColumn<QString>("file"); // below the temporary folder
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("entry");
    QTest::newRow("base text again inside the path") << "m/x/m/a.txt"
                                                     << "m"
                                                     << "x/m/a.txt";
    QTest::newRow("base with trailing separator") << "m/a.txt"
                                                  << "m/"
                                                  << "a.txt";
    // "mat" begins the text of "material" but is no folder above the file. Comparing the text
    // alone would cut the name to "erial/a.txt".
    QTest::newRow("base that only starts a folder name") << "material/a.txt"
                                                         << "mat"
                                                         << "material/a.txt";
    QTest::newRow("outside the base") << "other/a.txt"
                                      << "m"
                                      << "other/a.txt";
}

void TestPackwellZip::baseFolderOnlyAsPrefix()
{
    QFETCH(QString, file);
    QFETCH(QString, base);
    QFETCH(QString, entry);
    writeFile(path(file), "a");
    Packwell packwell;
    QVERIFY(packwell.ZipFiles({ path(file) }, {}, path("out.zip"), path(base), {}, {}, {}, nullptr));
    QString expected = entry;
    // The separator is added before comparing, unless the base has one, so that only a whole
    // folder name counts. For the last two rows the test fails and `entry` is not used: their name
    // holds the temporary folder, which is known only at run time.
    if (!path(file).startsWith(path(base) + (base.endsWith('/') ? "" : "/")))
        expected = path(file).mid(1); // the whole path, less its leading "/"
    QCOMPARE(ZipTools::entryNames(path("out.zip")), QStringList { expected });
}

void TestPackwellZip::fileLargerThan4GiB()
{
    // Some 4 GiB are deflated, read back by two other readers and written out again: minutes on a
    // busy disk. It runs as a test of its own (tst_packwellziplarge), which CTest gives the time.
    if (qgetenv("PACKWELL_LARGE_ENTRY") != "1")
        QSKIP("runs as tst_packwellziplarge");
    // Past what 32 bits can count, and no multiple of the chunk size.
    const qint64 size = (4LL << 30) + (1 << 20) + 1;
    // The size is 4296015873 bytes, so the last chunk holds a single byte. The room is needed for
    // the extraction, which writes the file out in full, with 1 GiB to spare.
    if (QStorageInfo(m_dir->path()).bytesAvailable() < size + (1LL << 30))
        QSKIP("needs 5 GiB of free disk space");
    // A sparse file: zero bytes that take no room on disk until they are extracted.
    QDir().mkpath(path("src"));
    {
        // The inner block closes the file before the zip reads it. resize() sets the length
        // without writing any data.
        QFile recording(path("src/recording.mp4"));
        QVERIFY(recording.open(QIODevice::WriteOnly));
        QVERIFY(recording.resize(size));
    }
    // A small entry beside it, with no zip64 fields of its own.
    writeFile(path("src/after.txt"), "follows the large file");
    Packwell packwell;
    qlonglong total = 0;
    qlonglong done = 0;
    connect(&packwell, &Packwell::progress, this, [&](int, qlonglong t, qlonglong d) {
        total = t;
        done = d;
    });
    QVERIFY(packwell.ZipFiles({ path("src/recording.mp4"), path("src/after.txt") }, {}, path("out.zip"),
        path("src"), {}, {}, {}, nullptr));
    const qint64 all = size + QFileInfo(path("src/after.txt")).size();
    QCOMPARE(total, all);
    QCOMPARE(done, all);
    // The checks that follow need the archive and the known size, not the source, so it can go
    // before the large file is extracted.
    QFile::remove(path("src/recording.mp4"));

    const ZipTools::ProcessResult listing = ZipTools::run("unzip", { "-l", path("out.zip") });
    QVERIFY2(listing.out.contains(QByteArray::number(size)), listing.out.constData());
    // Every reader opens every entry: Info-ZIP's unzip 6.0 skips an entry that claims to need
    // more than 4.6, and made-by tells it the modes are Unix ones.
    const ZipTools::ProcessResult tested = ZipTools::run("unzip", { "-t", path("out.zip") });
    QVERIFY2(tested.exitCode == 0 && !tested.out.contains("need PK compat"), tested.out.constData());
    // testzip() reads each entry and checks its CRC, giving None when all are good. A failed
    // assert ends Python with an error, which the exit code shows.
    const ZipTools::ProcessResult python = ZipTools::run("python3",
        { "-c",
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "for i in z.infolist():\n"
            "    print(i.filename, i.create_system, i.extract_version, i.file_size > 0xffffffff)\n",
            path("out.zip") });
    QCOMPARE(python.exitCode, 0);
    // 3 stands for Unix as the system of origin. Version 45 is the 4.5 that zip64 needs, and 20 is
    // plain 2.0, so the small entry must not be raised to zip64 by its large neighbour.
    QCOMPARE(QString::fromUtf8(python.out).trimmed().split('\n'),
        (QStringList { "recording.mp4 3 45 True", "after.txt 3 20 False" }));
    QCOMPARE(packwell.GetOriginalFilesSizeFromZipPackage(path("out.zip"), {}, {}, {}, false), all);

    // Cleared so that the values left by the zip, which are the same ones, can't satisfy the
    // checks after the unzip.
    total = done = 0;
    QVERIFY(packwell.UnZipFile(path("out.zip"), path("dest"), {}, {}, {}, false, nullptr));
    QCOMPARE(QFileInfo(path("dest/recording.mp4")).size(), size);
    QCOMPARE(TestSupport::readFile(path("dest/after.txt")), QByteArray("follows the large file"));
    QCOMPARE(total, all);
    QCOMPARE(done, all);
}

void TestPackwellZip::oldArchiveStaysUntilTheNewIsWhole_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("a listed file cannot be read") << "unreadable";
    QTest::newRow("the disk is full") << "full";
    QTest::newRow("killed part way") << "killed";
}

void TestPackwellZip::oldArchiveStaysUntilTheNewIsWhole()
{
    QFETCH(QString, failure);
    writeFile(path("old/notes.json"), ZipTools::randomBytes(30000, 8).toHex());
    QVERIFY(QDir().mkpath(path("lesson")));
    Packwell packwell;
    QVERIFY(packwell.ZipDir(path("old"), path("lesson/record.zip"), {}, {}, {}, nullptr));
    // The bytes of the finished archive are kept, as the comparison after the failure is of the
    // whole content, not just of the names in it.
    const QByteArray old = TestSupport::readFile(path("lesson/record.zip"));
    // A lambda and not a list, because the folder has to be read anew each time: while waiting for
    // the child, and again at the end.
    const auto parts
        = [&] { return QDir(path("lesson")).entryList({ ".packwell-*" }, QDir::AllEntries | QDir::Hidden); };

    // Text deflates slowly enough for the zip to be caught part way (random bytes look compressed
    // already and are stored, as fast as they are copied).
    const QString big = path("new/recording.mp4");
    // Hex doubles the 32 MiB, so 64 MiB of text have to be deflated.
    writeFile(big, ZipTools::randomBytes(32 << 20, 11).toHex());
    writeFile(path("new/notes.json"), "{}");
    if (failure == QLatin1String("unreadable")) {
        QVERIFY(!packwell.ZipFiles({ path("new/notes.json"), path("new/gone.json") }, {},
            path("lesson/record.zip"), path("new"), {}, {}, {}, nullptr));
        QCOMPARE(packwell.GetZIPState(), Packwell::ZipNoSource);
    } else if (failure == QLatin1String("full")) {
        // 40000 bytes are far too few for the new archive: hex digits shrink to about half, which
        // leaves some 32 MiB. The state is left open here, and only the false result is asked for.
        const ZipTools::ProcessResult r = ZipTools::run(QStringLiteral(PACKWELL_LIMITCHILD),
            { QString::number(40000), "zip", path("lesson/record.zip"), path("new"), big });
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith("0 "), r.out.constData());
    } else {
        QProcess child;
        // Slowed down, so that the kill comes part way however fast the machine copies.
        QProcessEnvironment slow = QProcessEnvironment::systemEnvironment();
        slow.insert(QStringLiteral("PACKWELL_CHILD_CHUNK_DELAY_US"), QStringLiteral("100"));
        child.setProcessEnvironment(slow);
        // The limit of 1 TiB is never met, so the kill is what ends this zip. The LL is needed
        // because 40 is past the width of an int.
        child.start(QStringLiteral(PACKWELL_LIMITCHILD),
            { QString::number(1LL << 40), "zip", path("lesson/record.zip"), path("new"), big });
        QVERIFY(child.waitForStarted(10000));
        // Waits until the new archive has begun to take bytes under its temporary name. The first
        // condition also guards first(), which must not be called on an empty list.
        QTRY_VERIFY_WITH_TIMEOUT(
            !parts().isEmpty() && QFileInfo(path("lesson/") + parts().first()).size() > 0, 120000);
        // On Unix kill() sends SIGKILL, which the child can't catch, so it has no chance to remove
        // its part. The wait after it makes sure the child is gone before the folder is read.
        child.kill();
        QVERIFY(child.waitForFinished(30000));
    }
    QCOMPARE(TestSupport::readFile(path("lesson/record.zip")), old);
    if (failure == QLatin1String("killed")) {
        // What the killed zip left goes with the next zip into the folder.
        QVERIFY(packwell.ZipDir(path("old"), path("lesson/material.zip"), {}, {}, {}, nullptr));
    }
    // After the first two failures the zip must have tidied up by itself. After a kill the part is
    // gone only because of the extra zip just above.
    QCOMPARE(parts(), QStringList());
    QVERIFY(ZipTools::infoUnzip(path("lesson/record.zip"), path("check")));
}

void TestPackwellZip::backslashIsPartOfTheName()
{
    // On Linux a backslash is a character of a file name, which a teacher may well use.
    writeFile(path("src/Notes 1\\2.txt"), "one half");
    // A second, ordinary name shows that the one with the backslash leaves its neighbours alone.
    // That one must stay a single file and not become a folder "Notes 1" with a file in it.
    writeFile(path("src/plain.txt"), "plain");
    Packwell packwell;
    QVERIFY(packwell.ZipDir(path("src"), path("out.zip"), {}, {}, {}, nullptr));
    QStringList names = ZipTools::pythonEntryNames(path("out.zip"));
    names.sort();
    QCOMPARE(names, (QStringList { "Notes 1\\2.txt", "plain.txt" }));
    const ZipTools::ProcessResult tested = ZipTools::run("unzip", { "-t", path("out.zip") });
    // unzip returns 1 for mere warnings, so 0 means it had no complaint about the name either.
    QCOMPARE(tested.exitCode, 0);
}

void TestPackwellZip::progressEndsAtItsTotal_data()
{
    QTest::addColumn<qint64>("changedBytes"); // the second file's size once the first was read
    QTest::newRow("a file grows while the zip runs") << qint64(300000);
    QTest::newRow("a file shrinks while the zip runs") << qint64(1000);
}

void TestPackwellZip::progressEndsAtItsTotal()
{
    QFETCH(qint64, changedBytes);
    writeFile(path("src/a.bin"), ZipTools::randomBytes(100000, 1));
    writeFile(path("src/b.bin"), ZipTools::randomBytes(100000, 2));
    Packwell packwell;
    // Holds the total and the bytes done of each signal, in that order.
    QVector<QPair<qlonglong, qlonglong>> seen;
    connect(&packwell, &Packwell::progress, this, [&](int, qlonglong total, qlonglong done) {
        // While the first file is read, the second one changes.
        if (seen.isEmpty())
            writeFile(path("src/b.bin"), ZipTools::randomBytes(changedBytes, 3));
        // Appended after the check above, so b.bin is rewritten once, at the first signal. The
        // slot runs inside the emit, and the zip goes on only when the new content is in place.
        seen.append({ total, done });
    });
    QVERIFY(packwell.ZipFiles(
        { path("src/a.bin"), path("src/b.bin") }, {}, path("out.zip"), path("src"), {}, {}, {}, nullptr));
    // Comes before last(), which must not be called on an empty vector.
    QVERIFY(!seen.isEmpty());
    for (const auto& step : qAsConst(seen))
        QVERIFY2(step.second <= step.first,
            qPrintable(QStringLiteral("%1 of %2").arg(step.second).arg(step.first)));
    QCOMPARE(seen.last().second, seen.last().first);
    // The total is fixed from the sizes at the start, 100000 and 100000. With b.bin grown to
    // 300000 bytes the count must not pass it, and with b.bin cut to 1000, when 101000 bytes are
    // left to read, it must still end there.
    QCOMPARE(seen.last().first, qlonglong(200000));
}

// Gives the test a QCoreApplication, so it runs without a display. The moc file is included below
// because the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestPackwellZip)
#include "tst_packwellzip.moc"
