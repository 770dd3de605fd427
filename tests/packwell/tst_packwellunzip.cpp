// Unzipping with Packwell: failure states, marker files, hostile archives.
#include "packwell/packwell.h"
#include "packwell/zipcipher.h"
#include "packwell/ziptools.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using TestSupport::readFile;
using TestSupport::writeFile;
using ZipTools::Entry;
using Entries = QVector<Entry>;
using Tree = QMap<QString, QByteArray>;

using UnzipCall = std::function<bool(Packwell& packwell, const QString& root)>;
// Qt Test keeps table cells as QVariant values, so a type used with addColumn and QFETCH has to be
// known to the meta-type system. Without this declaration the rows of failures_data() would not
// compile.
Q_DECLARE_METATYPE(UnzipCall)
// Writes a crafted archive at the path.
using Craft = std::function<bool(const QString& archive)>;
// Another std::function signature is another type, so Craft needs a declaration of its own. Its
// result says whether the archive could be written, and the tests check that first, so that a
// failed craft isn't taken for a refused archive.
Q_DECLARE_METATYPE(Craft)

class TestPackwellUnzip : public QObject {
    Q_OBJECT

private:
    // Joins a relative name to the current row's folder without creating anything. It dereferences
    // m_dir, so call it from test bodies and not from the _data() functions: Qt Test runs those
    // before init(), when the pointer is still null or belongs to an earlier test.
    QString path(const QString& rel) const { return m_dir->filePath(rel); }
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    // Qt Test finds this slot by its name and runs it before each data row, so no row sees the
    // files of another. Rows therefore hold callables that build their archives late, once the
    // row's folder exists.
    void init();

    void failures_data();
    void failures();
    void damagedEntries_data();
    void damagedEntries();
    void writeFailure();
    void hostileEntries_data();
    void hostileEntries();
    void linkInsideDestination_data();
    void linkInsideDestination();
    void harmlessDots();
    void refusedArchives_data();
    void refusedArchives();
    void encryptedEntries_data();
    void encryptedEntries();
    void encryptedArchivesOfInfoZip_data();
    void encryptedArchivesOfInfoZip();
    void soundArchivesOfOtherTools_data();
    void soundArchivesOfOtherTools();
    void marker_data();
    void marker();
    void markerUsesCallersCodec();
    void markerSearch_data();
    void markerSearch();
    void sizePass_data();
    void sizePass();
    void progressTotals();
    void replacesExistingFiles();
    void codePageNamesStayDistinct();
    void leftoversOfKilledExtractionsGo();
    void diskFillingUpIsLoggedWithItsReason();
};

void TestPackwellUnzip::init()
{
    // The new folder is made before the assignment destroys the old QTemporaryDir, whose
    // destructor deletes the previous row's folder with all it held.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestPackwellUnzip::failures_data()
{
    QTest::addColumn<UnzipCall>("call");
    QTest::addColumn<int>("state");
    // The key "" stands for the destination folder itself, which the tree listing leaves out.
    // Tree() therefore means that no destination was made, and { "", {} } that it was made and
    // stayed empty. Keys of folders end in a slash.
    QTest::addColumn<Tree>("left"); // what the destination holds afterwards

    // Writes a small sound archive and returns its path, so the call can stand where UnZipFile
    // wants the archive. The order of the two entries matters to the rows below: a.txt is already
    // extracted when sub/b.txt fails. Rows capture this lambda by value because they run after
    // this function has returned.
    const auto plain = [](const QString& root) {
        ZipTools::writeRawArchive(root + "/a.zip", { { "a.txt", "a" }, { "sub/b.txt", "b" } });
        return root + "/a.zip";
    };
    QTest::newRow("empty archive path") << UnzipCall([](Packwell& p, const QString& root) {
        // The arguments run: archive, destination, password, codec for names, marker, extract just
        // the marker, and a pointer to a cancel flag that may be null. The same order holds for
        // the UnZipFile calls further down.
        return p.UnZipFile({}, root + "/dest", {}, {}, {}, false, nullptr);
    }) << int(Packwell::UnzipNoArchive) << Tree();
    QTest::newRow("missing archive") << UnzipCall([](Packwell& p, const QString& root) {
        return p.UnZipFile(root + "/none.zip", root + "/dest", {}, {}, {}, false, nullptr);
    }) << int(Packwell::UnzipNoArchive)
                                     << Tree();
    // The archive can be read but holds no file data. The state is the same as for a missing
    // archive; the difference is that the destination has been created by then, as the "" key
    // shows. The next row expects the same of files of zero length.
    QTest::newRow("only folder entries") << UnzipCall([](Packwell& p, const QString& root) {
        ZipTools::writeRawArchive(root + "/f.zip", { { "a/", {} }, { "a/b/", {} } });
        return p.UnZipFile(root + "/f.zip", root + "/dest", {}, {}, {}, false, nullptr);
    }) << int(Packwell::UnzipNoArchive) << Tree { { "", {} } };
    QTest::newRow("only empty files") << UnzipCall([](Packwell& p, const QString& root) {
        ZipTools::writeRawArchive(root + "/e.zip", { { "a.txt", {} }, { "sub/b.txt", {} } });
        return p.UnZipFile(root + "/e.zip", root + "/dest", {}, {}, {}, false, nullptr);
    }) << int(Packwell::UnzipNoArchive)
                                      << Tree { { "", {} } };
    QTest::newRow("not a zip file") << UnzipCall([](Packwell& p, const QString& root) {
        writeFile(root + "/junk.zip", "this is no archive");
        return p.UnZipFile(root + "/junk.zip", root + "/dest", {}, {}, {}, false, nullptr);
    }) << int(Packwell::UnzipNoArchive)
                                    << Tree { { "", {} } };
    // The marker is empty here although just the marker is asked for, so there is nothing to
    // extract. That ends as UnzipNoArchive, not as UnzipMarkerNotFound, which the row further down
    // gets by naming a marker that the archive lacks.
    QTest::newRow("only-marker without a marker") << UnzipCall([plain](Packwell& p, const QString& root) {
        return p.UnZipFile(plain(root), root + "/dest", {}, {}, {}, true, nullptr);
    }) << int(Packwell::UnzipNoArchive) << Tree { { "", {} } };
    // A plain file stands where a parent folder of the destination would have to be, so the
    // destination can't be created. The expected tree is empty without the "" key because
    // failures() looks at "dest", which this row doesn't use.
    QTest::newRow("destination below a file") << UnzipCall([plain](Packwell& p, const QString& root) {
        writeFile(root + "/file", "x");
        return p.UnZipFile(plain(root), root + "/file/dest", {}, {}, {}, false, nullptr);
    }) << int(Packwell::UnzipDestinationError) << Tree();
    QTest::newRow("marker not found") << UnzipCall([plain](Packwell& p, const QString& root) {
        return p.UnZipFile(plain(root), root + "/dest", {}, {}, "spec.json", false, nullptr);
    }) << int(Packwell::UnzipMarkerNotFound)
                                      << Tree { { "", {} } };
    // A folder already occupies the name of the second entry. It must survive as it is, and a.txt,
    // extracted before the failure, stays too: a failing entry ends the run but doesn't roll back
    // the entries before it.
    QTest::newRow("a folder where a file goes")
        << UnzipCall([plain](Packwell& p, const QString& root) {
               QDir().mkpath(root + "/dest/sub/b.txt");
               return p.UnZipFile(plain(root), root + "/dest", {}, {}, {}, false, nullptr);
           })
        << int(Packwell::UnzipWriteError)
        << Tree { { "", {} }, { "a.txt", "a" }, { "sub/", {} }, { "sub/b.txt/", {} } };
    QTest::newRow("a file where a folder goes") << UnzipCall([plain](Packwell& p, const QString& root) {
        writeFile(root + "/dest/sub", "file");
        return p.UnZipFile(plain(root), root + "/dest", {}, {}, {}, false, nullptr);
    }) << int(Packwell::UnzipWriteError) << Tree { { "", {} }, { "a.txt", "a" }, { "sub", "file" } };
    // A zip tool seeds the encryption header from the clock, so that one wrong password in 256
    // would pass its check byte: this archive's header is fixed, and "wrong" fails the check.
    const QByteArray secret(9000, 's');
    // The check sum is taken over the plain content, before deflating and encrypting. Its top byte
    // is also what the last byte of the encryption header must decrypt to, so the same value goes
    // into encrypted() and into both headers of the entry.
    const quint32 secretCrc = ZipTools::CraftedArchive::crc(secret);
    const QByteArray secretStored
        = ZipTools::CraftedArchive::encrypted(ZipTools::CraftedArchive::deflated(secret), "right", secretCrc);
    // Works on a copy of the header, as decrypt() changes the bytes in place. The QVERIFY below
    // then proves that "wrong" misses the check byte; if it passed by chance, the row would end in
    // ArchiveError from the check sum instead of UnzipWriteError.
    QByteArray header = secretStored.left(ZipCipher::kHeaderBytes);
    ZipCipher("wrong").decrypt(header.data(), header.size());
    QVERIFY(quint8(header.back()) != quint8(secretCrc >> 24));
    QTest::newRow("wrong password") << UnzipCall([=](Packwell& p, const QString& root) {
        ZipTools::CraftedArchive archive;
        const quint16 flags = ZipTools::CraftedArchive::Encrypted;
        // addLocal() writes the entry and returns its offset, which addCentral() needs for the
        // directory record. Nesting the calls fixes the order, since an argument is evaluated
        // before the call it belongs to. Method 8 is deflate and 0 is stored; the first size is
        // that of the bytes in the archive, the last that of the plain content.
        archive.addCentral("secret.txt", 8, quint64(secretStored.size()), secretCrc, quint64(secret.size()),
            archive.addLocal("secret.txt", 8, secretStored, secretCrc, quint64(secret.size()), flags), flags);
        archive.write(root + "/s.zip");
        return p.UnZipFile(root + "/s.zip", root + "/dest", "wrong", {}, {}, false, nullptr);
    }) << int(Packwell::UnzipWriteError)
                                    << Tree { { "", {} } }; // nothing of the failed entry stays
    QTest::newRow("cancel flag already set") << UnzipCall([plain](Packwell& p, const QString& root) {
        // A local variable will do for the flag because the extraction has finished when UnZipFile
        // returns. As it is set from the start, no entry is written, though the destination folder
        // already exists.
        bool cancel = true;
        return p.UnZipFile(plain(root), root + "/dest", {}, {}, {}, false, &cancel);
    }) << int(Packwell::UnzipCancelled) << Tree { { "", {} } };
}

void TestPackwellUnzip::failures()
{
    QFETCH(UnzipCall, call);
    QFETCH(int, state);
    QFETCH(Tree, left);
    Packwell packwell;
    // The callable both prepares the files and unzips, so the state has to be read from this same
    // Packwell object afterwards.
    QVERIFY(!call(packwell, m_dir->path()));
    QCOMPARE(int(packwell.GetZIPState()), state);
    Tree dest = ZipTools::tree(path("dest"));
    // A missing folder and an empty one would both compare as an empty tree. Adding the "" key
    // when the folder exists lets a row tell the two apart.
    if (QFileInfo(path("dest")).isDir())
        dest.insert("", {});
    QCOMPARE(dest, left);
}

namespace {
// A password other than `right` that the encryption header of `stored` (as CraftedArchive makes
// it) still lets through: its last byte decrypts to `check`, as for one wrong password in 256.
QByteArray wrongPasswordPassingCheck(const QByteArray& stored, const QByteArray& right, quint8 check)
{
    // One guess in 256 passes on average, so a few hundred rounds normally do and the limit just
    // keeps the loop finite. The header is copied afresh for each guess because decrypt()
    // overwrites it. If no guess passes, the result is empty, which the caller has to check.
    for (int i = 0; i < 100000; ++i) {
        const QByteArray guess = "guess-" + QByteArray::number(i);
        QByteArray header = stored.left(ZipCipher::kHeaderBytes);
        ZipCipher(guess).decrypt(header.data(), header.size());
        if (guess != right && quint8(header.back()) == check)
            return guess;
    }
    return {};
}
} // namespace

void TestPackwellUnzip::damagedEntries_data()
{
    // Each archive holds a sound first.txt and then notes/a.txt, which fails.
    QTest::addColumn<Craft>("craft");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("infoZipRefuses"); // Info-ZIP's test of the archive fails too

    using ZipTools::CraftedArchive;
    // Random bytes hardly shrink when deflated, so the compressed form stays near 10000 bytes and
    // a cut at 6000 falls inside the stream. The length also spans several steps of at most 4096
    // bytes, the limit that progressTotals() checks, so the faults show after some data has been
    // handled.
    const QByteArray content = ZipTools::randomBytes(10000, 7);
    QByteArray changed = content;
    // Flips a single bit. Offset 6000 lies past the first 4096 bytes, so the first part of the
    // entry is still good. The length doesn't change, which leaves the check sum as the one thing
    // that can tell.
    changed[6000] = char(changed[6000] ^ 0x20);
    const quint32 crc = CraftedArchive::crc(content);
    // Puts the sound first.txt in front and lets the callback add the failing entry after it. The
    // order is what allows the test to check that earlier entries are kept.
    const auto withFirst = [](const QString& path, const std::function<void(CraftedArchive&)>& add) {
        CraftedArchive archive;
        archive.addFile("first.txt", "fine");
        add(archive);
        return archive.write(path);
    };
    // Adds a stored entry whose data begins with the encryption header. The size in the archive is
    // therefore larger than the plain size by ZipCipher::kHeaderBytes, even though nothing is
    // compressed.
    const auto encryptedEntry
        = [](CraftedArchive& archive, const QByteArray& stored, quint32 crc, int size, quint16 flags) {
              archive.addCentral("notes/a.txt", 0, quint64(stored.size()), crc, quint64(size),
                  archive.addLocal("notes/a.txt", 0, stored, crc, quint64(size), flags), flags);
          };

    QTest::newRow("stored, one byte changed") << Craft([=](const QString& path) {
        return withFirst(path, [&](CraftedArchive& archive) {
            // The headers carry the check sum of the unchanged content while the data is the
            // changed one. All sizes agree, so the fault comes out when the whole entry has been
            // read, and the state is ArchiveError.
            archive.addCentral("notes/a.txt", 0, quint64(changed.size()), crc, quint64(content.size()),
                archive.addLocal("notes/a.txt", 0, changed, crc, quint64(content.size())));
        });
    }) << QString() << int(Packwell::ArchiveError)
                                              << true;
    QTest::newRow("encrypted, right password, one byte changed") << Craft([=](const QString& path) {
        return withFirst(path, [&](CraftedArchive& archive) {
            // Encrypts the changed bytes but hands over the check sum of the original ones. The
            // header's check byte comes from that sum, so the right password is accepted and the
            // damage is found by comparing the sum of the decrypted data.
            encryptedEntry(archive, CraftedArchive::encrypted(changed, "secret", crc), crc, content.size(),
                CraftedArchive::Encrypted);
        });
    }) << QString("secret") << int(Packwell::ArchiveError) << true;
    const QByteArray stored = CraftedArchive::encrypted(content, "secret", crc);
    // The check byte is the top byte of the CRC, hence the shift by 24. A password that gets past
    // it decrypts the data to noise, so this row expects ArchiveError, where a password stopped at
    // the header gives UnzipWriteError.
    const QByteArray passing = wrongPasswordPassingCheck(stored, "secret", quint8(crc >> 24));
    QVERIFY(!passing.isEmpty());
    QTest::newRow("encrypted, a wrong password that passes the check byte") << Craft(
        [=](const QString& path) {
            return withFirst(path, [&](CraftedArchive& archive) {
                encryptedEntry(archive, stored, crc, content.size(), CraftedArchive::Encrypted);
            });
        }) << QString(passing) << int(Packwell::ArchiveError) << true;
    QTest::newRow("deflated, more data than declared, found after a first chunk") << Craft(
        [=](const QString& path) {
            return withFirst(path, [&](CraftedArchive& archive) {
                const QByteArray deflated = CraftedArchive::deflated(content);
                // The stream inflates to 10000 bytes but the headers declare 9000, with the check
                // sum of just those 9000. A reader that stopped at the declared size would find
                // the sum correct; the surplus has to be noticed for the entry to fail.
                const quint32 declaredCrc = CraftedArchive::crc(content.left(9000));
                archive.addCentral("notes/a.txt", 8, quint64(deflated.size()), declaredCrc, 9000,
                    archive.addLocal("notes/a.txt", 8, deflated, declaredCrc, 9000));
            });
        }) << QString() << int(Packwell::UnzipWriteError) << true;
    QTest::newRow("deflated, cut short after a first chunk") << Craft([=](const QString& path) {
        return withFirst(path, [&](CraftedArchive& archive) {
            // The headers give 6000 as the size in the archive, so the directory agrees with what
            // is there. What betrays the cut is that the deflate stream runs out before its end,
            // short of the declared 10000 bytes.
            const QByteArray deflated = CraftedArchive::deflated(content).left(6000);
            archive.addCentral("notes/a.txt", 8, quint64(deflated.size()), crc, quint64(content.size()),
                archive.addLocal("notes/a.txt", 8, deflated, crc, quint64(content.size())));
        });
    }) << QString() << int(Packwell::UnzipWriteError) << true;
    // Marked as strongly encrypted, but the data decrypts as traditional encryption with the
    // right password: what stops it is the mark alone.
    QTest::newRow("strong encryption flag") << Craft([=](const QString& path) {
        return withFirst(path, [&](CraftedArchive& archive) {
            encryptedEntry(archive, stored, crc, content.size(),
                CraftedArchive::Encrypted | CraftedArchive::StrongEncryption);
        });
    }) << QString("secret") << int(Packwell::UnzipWriteError)
                                            << false;
}

void TestPackwellUnzip::damagedEntries()
{
    QFETCH(Craft, craft);
    QFETCH(QString, password);
    QFETCH(int, state);
    QFETCH(bool, infoZipRefuses);
    QVERIFY(craft(path("crafted.zip")));
    if (infoZipRefuses) {
        // Asks Info-ZIP for a second opinion, so that a row can't pass merely because the crafted
        // archive is not what its name says. A password is passed even when the row has none, as
        // unzip would otherwise ask for one at the terminal if it met an encrypted entry.
        QVERIFY(ZipTools::run(
                    "unzip", { "-tqq", "-P", password.isEmpty() ? "none" : password, path("crafted.zip") })
                    .exitCode
            != 0);
    }

    // Into an empty destination: the sound entry stays, nothing of the failing one.
    Packwell packwell;
    QVERIFY(!packwell.UnZipFile(path("crafted.zip"), path("fresh"), password, {}, {}, false, nullptr));
    QCOMPARE(int(packwell.GetZIPState()), state);
    // The notes folder must be missing as well, not just the file in it.
    QCOMPARE(ZipTools::tree(path("fresh")), (Tree { { "first.txt", "fine" } }));

    // Over an earlier extraction: the file at the failing entry's name is as it was.
    writeFile(path("older/notes/a.txt"), "an older content");
    // The same object is used again, so its state has to be set anew by this run. The old file
    // surviving byte for byte means that the new data can't have been written straight over it
    // before the entry was checked.
    QVERIFY(!packwell.UnZipFile(path("crafted.zip"), path("older"), password, {}, {}, false, nullptr));
    QCOMPARE(int(packwell.GetZIPState()), state);
    QCOMPARE(ZipTools::tree(path("older")),
        (Tree { { "first.txt", "fine" }, { "notes/", {} }, { "notes/a.txt", "an older content" } }));
}

void TestPackwellUnzip::writeFailure()
{
    writeFile(path("src/random.bin"), ZipTools::randomBytes(20000, 5));
    Packwell packwell;
    QVERIFY(packwell.ZipDir(path("src"), path("a.zip"), {}, {}, {}, nullptr));
    // Runs the extraction in a helper process whose first argument, 4096, is well below the 20000
    // bytes of random.bin. Random content keeps the archived entry about that large too. The kill
    // test further down passes 1 << 40 in the same place.
    const ZipTools::ProcessResult r = ZipTools::run(
        QStringLiteral(PACKWELL_LIMITCHILD), { QString::number(4096), "unzip", path("a.zip"), path("dest") });
    QCOMPARE(r.exitCode, 0);
    // The helper prints the result of the call and then the state, so "0" is the false of a failed
    // extraction. Its exit code of 0 just says that the helper itself ran to its end.
    QCOMPARE(r.out.trimmed(), QByteArray("0 ") + QByteArray::number(Packwell::UnzipWriteError));
    // Nothing of the failed entry stays.
    QCOMPARE(ZipTools::tree(path("dest")), Tree());
}

void TestPackwellUnzip::hostileEntries_data()
{
    // Each name is placed between two sound entries by hostileEntries(). The names cover climbing
    // with either kind of slash, absolute paths and drive letters. "a/../../evil.txt" shows why
    // the whole path counts: it begins with an ordinary folder, yet ends one level above the
    // destination.
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "../evil.txt";
    QTest::newRow("parent of parent") << "../../evil.txt";
    QTest::newRow("absolute") << "/abs/evil.txt";
    QTest::newRow("climbing out of a folder") << "a/../../evil.txt";
    QTest::newRow("parent with backslash") << "..\\evil.txt";
    QTest::newRow("climbing with backslashes") << "a\\..\\..\\evil.txt";
    QTest::newRow("drive letter") << "C:/evil.txt";
    QTest::newRow("drive letter, relative") << "C:evil.txt";
    QTest::newRow("parent folder entry") << "../evil/";
    // Names no one can type in a shell or pick in a dialog, which other readers refuse or change.
    QTest::newRow("tab") << "tab\there.txt";
    QTest::newRow("line feed") << "line\nfeed.txt";
    // A hex escape in a C++ literal takes in all hex digits that follow it. Here "[" ends it, in
    // the other rows "." or "/" does; a letter from a to f or a digit right after the escape would
    // change the byte.
    QTest::newRow("escape") << "esc\x1b[31m.txt";
    QTest::newRow("device control") << "dc1\x11.txt";
    QTest::newRow("delete") << "del\x7f.txt";
    QTest::newRow("control character in a folder") << "sub\x01/file.txt";
}

void TestPackwellUnzip::hostileEntries()
{
    QFETCH(QString, name);
    // The destination sits two levels down, so that "../" and "../../" land in the sandbox.
    const QString sandbox = path("sandbox");
    const QString dest = sandbox + "/one/dest";
    // The folders exist beforehand, so the comparison of the whole sandbox can list them as
    // expected and anything else found there is an escape.
    QDir().mkpath(dest);
    QVERIFY(ZipTools::writeRawArchive(
        path("hostile.zip"), { { "first.txt", "fine" }, { name, "evil" }, { "last.txt", "never reached" } }));

    Packwell packwell;
    QVERIFY(!packwell.UnZipFile(path("hostile.zip"), dest, {}, {}, {}, false, nullptr));
    QCOMPARE(packwell.GetZIPState(), Packwell::UnzipWriteError);
    // Listing the sandbox, not just the destination, also catches files that land one or two
    // levels up. That last.txt is absent shows that the run ends at the refused name and does not
    // skip over it.
    QCOMPARE(ZipTools::tree(sandbox),
        (Tree { { "one/", {} }, { "one/dest/", {} }, { "one/dest/first.txt", "fine" } }));
    // An absolute name or a drive letter could lead out of the sandbox altogether, where the tree
    // comparison can't see it, so these two places are looked at directly.
    QVERIFY(!QFile::exists("/abs/evil.txt"));
    QVERIFY(!QFile::exists(QDir::currentPath() + "/C:"));

    // With a marker the names are checked after the folder prefix is cut off.
    QVERIFY(ZipTools::writeRawArchive(path("prefixed.zip"),
        { { "m/spec.json", "{}" }, { "m/" + QString(name).replace('\\', '/'), "evil" } }));
    // Here "m/../evil.txt" looks as if it stayed inside the archive's root, but cutting "m/"
    // leaves "../evil.txt". The marker itself comes first in the archive and is extracted, and
    // first.txt is still there from the run above.
    QVERIFY(!packwell.UnZipFile(path("prefixed.zip"), dest, {}, {}, "spec.json", false, nullptr));
    QCOMPARE(packwell.GetZIPState(), Packwell::UnzipWriteError);
    QCOMPARE(ZipTools::tree(sandbox),
        (Tree { { "one/", {} }, { "one/dest/", {} }, { "one/dest/first.txt", "fine" },
            { "one/dest/spec.json", "{}" } }));
}

void TestPackwellUnzip::linkInsideDestination_data()
{
    // The rows differ in where the link stands on the way to the entry: as its parent, as a higher
    // folder, or as the file itself. In each of them plain path checks find nothing wrong, because
    // the name has no ".." in it.
    QTest::addColumn<QString>("link"); // made inside the destination, pointing outside
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("earlier"); // sound entries extracted before the hostile one
    QTest::addColumn<QString>("name");
    QTest::newRow("entry below a linked folder") << "link"
                                                 << "outside" << QStringList() << "link/evil.txt";
    QTest::newRow("entry deep below a linked folder") << "link"
                                                      << "outside" << QStringList() << "link/deeper/evil.txt";
    QTest::newRow("entry below a linked sub-folder") << "sub/link"
                                                     << "outside" << QStringList() << "sub/link/evil.txt";
    QTest::newRow("entry onto a linked file") << "evil.txt"
                                              << "outside/victim.txt" << QStringList() << "evil.txt";
    // The folders that earlier entries went into are known to be real: what lies below them is
    // still looked at.
    QTest::newRow("entry below a linked sub-folder, after a file beside the link")
        << "sub/link"
        << "outside" << QStringList { "sub/a.txt", "sub/b.txt" } << "sub/link/evil.txt";
    QTest::newRow("entry onto a linked file, after files of its folder")
        << "sub/evil.txt"
        << "outside/victim.txt" << QStringList { "sub/a.txt", "sub/deeper/b.txt" } << "sub/evil.txt";
}

void TestPackwellUnzip::linkInsideDestination()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QStringList, earlier);
    QFETCH(QString, name);
    writeFile(path("outside/victim.txt"), "untouched");
    // Taken before the extraction, so that the comparison at the end notices a changed victim.txt
    // as well as a file or folder newly made outside, such as "deeper".
    const Tree outsideBefore = ZipTools::tree(path("outside"));
    // QFile::link() doesn't create folders, so the one that will hold the link is made first. For
    // "sub/link" that makes dest/sub a real folder with a link in it.
    QDir().mkpath(QFileInfo(path("dest/" + link)).absolutePath());
    QVERIFY(QFile::link(path(target), path("dest/" + link)));
    QVector<ZipTools::Entry> entries;
    for (const QString& sound : earlier)
        entries.append({ sound, "sound" });
    // The hostile entry goes last, so that the sound ones have already been extracted into the
    // real folder when the link is met.
    entries.append({ name, "evil" });
    QVERIFY(ZipTools::writeRawArchive(path("hostile.zip"), entries));

    Packwell packwell;
    QVERIFY(!packwell.UnZipFile(path("hostile.zip"), path("dest"), {}, {}, {}, false, nullptr));
    QCOMPARE(packwell.GetZIPState(), Packwell::UnzipWriteError);
    QCOMPARE(ZipTools::tree(path("outside")), outsideBefore);
    for (const QString& sound : earlier)
        QVERIFY2(QFileInfo(path("dest/" + sound)).isFile(), qPrintable(sound));
}

void TestPackwellUnzip::harmlessDots()
{
    // A dot component is dropped from the path, and the entry "./" adds nothing. Two dots climb
    // only when they are a whole component: "..c.txt" and the folder "d.." are ordinary names and
    // have to be kept exactly.
    QVERIFY(ZipTools::writeRawArchive(path("dots.zip"),
        { { "./a.txt", "a" }, { "sub/./b.txt", "b" }, { "..c.txt", "c" }, { "d../e.txt", "e" },
            { "./", {} } }));
    Packwell packwell;
    QVERIFY(packwell.UnZipFile(path("dots.zip"), path("dest"), {}, {}, {}, false, nullptr));
    QCOMPARE(ZipTools::tree(path("dest")),
        (Tree { { "a.txt", "a" }, { "sub/", {} }, { "sub/b.txt", "b" }, { "..c.txt", "c" }, { "d../", {} },
            { "d../e.txt", "e" } }));
}

void TestPackwellUnzip::refusedArchives_data()
{
    QTest::addColumn<Craft>("craft");
    QTest::addColumn<int>("state");
    QTest::addColumn<Tree>("left"); // what the destination holds afterwards

    using ZipTools::CraftedArchive;
    // One MiB of zeros deflates to about a thousandth of its size, which gives entries that expand
    // far beyond what the archive holds.
    const QByteArray zeros(1 << 20, '\0');
    QTest::newRow("directory entries sharing one compressed entry") << Craft([zeros](const QString& path) {
        // 1 KB that expands to 40 MiB; Info-ZIP's unzip refuses it too.
        CraftedArchive archive;
        const QByteArray stored = CraftedArchive::deflated(zeros);
        // The data is written once and its offset kept. The loop then adds 40 directory records,
        // 10.bin to 49.bin, that all point to it, so the overlap is visible from the directory
        // before anything is extracted.
        const qint64 offset = archive.addLocal("00.bin", 8, stored, CraftedArchive::crc(zeros), zeros.size());
        for (int i = 0; i < 40; ++i)
            archive.addCentral(QByteArray::number(10 + i) + ".bin", 8, quint64(stored.size()),
                CraftedArchive::crc(zeros), quint64(zeros.size()), offset);
        return archive.write(path);
    }) << int(Packwell::UnzipNoArchive) << Tree { { "", {} } };
    QTest::newRow("an entry inside the data of another") << Craft([](const QString& path) {
        // The first entry, stored, holds the whole second entry, which the directory names too.
        CraftedArchive inner;
        inner.addLocal("inner.txt", 0, "quoted", CraftedArchive::crc("quoted"), 6);
        QByteArray innerBytes = inner.bytes();
        CraftedArchive archive;
        const qint64 outer = archive.addLocal(
            "outer.txt", 0, innerBytes, CraftedArchive::crc(innerBytes), quint64(innerBytes.size()));
        archive.addCentral("outer.txt", 0, quint64(innerBytes.size()), CraftedArchive::crc(innerBytes),
            quint64(innerBytes.size()), outer);
        // A local header has 30 fixed bytes followed by the name, and "outer.txt" has 9
        // characters, so the outer data begins at outer + 39. The inner entry's local header is
        // the first thing in that data, which makes this offset a valid one that overlaps the
        // outer entry.
        archive.addCentral("inner.txt", 0, 6, CraftedArchive::crc("quoted"), 6, outer + 30 + 9);
        return archive.write(path);
    }) << int(Packwell::UnzipNoArchive) << Tree { { "", {} } };
    QTest::newRow("an entry reaching into the directory") << Craft([](const QString& path) {
        CraftedArchive archive;
        const qint64 offset = archive.addLocal("a.txt", 0, "abc", CraftedArchive::crc("abc"), 3);
        // The record claims 40 bytes where 3 were stored. Counted from the entry's start, the data
        // begins at 30 + 5 = 35 and really ends at 38, but the claim runs to 75, into the
        // directory that follows.
        archive.addCentral("a.txt", 0, 40, CraftedArchive::crc("abc"), 40, offset);
        return archive.write(path);
    }) << int(Packwell::UnzipNoArchive) << Tree { { "", {} } };
    QTest::newRow("a name holding a NUL byte") << Craft([](const QString& path) {
        CraftedArchive archive;
        // The length is given because a QByteArray made from a plain literal would end at the NUL:
        // 4 + 1 + 8 characters make 13. The rows below count their names in the same way.
        archive.addFile(QByteArray("good\0name.txt", 13), "hidden behind a NUL");
        return archive.write(path);
    }) << int(Packwell::UnzipWriteError) << Tree { { "", {} } };
    QTest::newRow("a NUL byte in a UTF-8 name hiding an earlier name") << Craft([](const QString& path) {
        CraftedArchive archive;
        archive.addFile("a.txt", "first", 8, CraftedArchive::Utf8Names);
        // Cut at the NUL, this name would be "a.txt" and replace the file extracted just before.
        // The expected tree holds that first content, so the second entry must be refused and not
        // shortened.
        archive.addFile(QByteArray("a.txt\0evil", 10), "overwrites the first", 8, CraftedArchive::Utf8Names);
        return archive.write(path);
    }) << int(Packwell::UnzipWriteError) << Tree { { "", {} }, { "a.txt", "first" } };
    QTest::newRow("a UTF-8 name beginning with a NUL byte") << Craft([](const QString& path) {
        CraftedArchive archive;
        archive.addFile(QByteArray("\0evil.txt", 9), "skipped unseen", 8, CraftedArchive::Utf8Names);
        return archive.write(path);
    }) << int(Packwell::UnzipWriteError) << Tree { { "", {} } };
    QTest::newRow("declared sizes beyond the free space") << Craft([](const QString& path) {
        // 1 PiB declared, a few bytes stored: the free space of no test machine holds it.
        CraftedArchive archive;
        const QByteArray stored = CraftedArchive::deflated("small");
        // The suffix ULL is needed, as shifting a plain int by 50 places is undefined. The size is
        // written to both headers, so they agree with each other and the refusal can't come from a
        // mismatch between them.
        const quint64 size = 1ULL << 50;
        archive.addCentral(
            "huge.bin", 8, quint64(stored.size()), 0, size, archive.addLocal("huge.bin", 8, stored, 0, size));
        return archive.write(path);
    }) << int(Packwell::UnzipWriteError) << Tree { { "", {} } };
    QTest::newRow("deflated data beyond the declared size") << Craft([zeros](const QString& path) {
        // The check sum is the one of the declared bytes, so only the size tells.
        CraftedArchive archive;
        const QByteArray stored = CraftedArchive::deflated(zeros);
        const QByteArray declared = zeros.left(1000);
        archive.addCentral("lying.bin", 8, quint64(stored.size()), CraftedArchive::crc(declared), 1000,
            archive.addLocal("lying.bin", 8, stored, CraftedArchive::crc(declared), 1000));
        return archive.write(path);
    }) << int(Packwell::UnzipWriteError) << Tree { { "", {} } };
    QTest::newRow("stored data beyond the declared size") << Craft([](const QString& path) {
        CraftedArchive archive;
        const QByteArray stored(5000, 's');
        const QByteArray declared = stored.left(1000);
        // For a stored entry the two sizes should be equal, but here 5000 bytes are present and
        // 1000 are declared. The check sum fits the first 1000, so a reader that just cut the data
        // there would see no error.
        archive.addCentral("lying.txt", 0, quint64(stored.size()), CraftedArchive::crc(declared), 1000,
            archive.addLocal("lying.txt", 0, stored, CraftedArchive::crc(declared), 1000));
        return archive.write(path);
    }) << int(Packwell::UnzipWriteError) << Tree { { "", {} } };
    QTest::newRow("a good entry, then one beyond its declared size") << Craft([zeros](const QString& path) {
        CraftedArchive archive;
        archive.addFile("first.txt", "fine");
        const QByteArray stored = CraftedArchive::deflated(zeros);
        const QByteArray declared = zeros.left(10);
        // Ten bytes are declared for a stream that inflates to a full MiB. Unlike the rows before
        // it, this one has a sound entry in front, which must outlast the failure.
        archive.addCentral("lying.bin", 8, quint64(stored.size()), CraftedArchive::crc(declared), 10,
            archive.addLocal("lying.bin", 8, stored, CraftedArchive::crc(declared), 10));
        return archive.write(path);
    }) << int(Packwell::UnzipWriteError) << Tree { { "", {} }, { "first.txt", "fine" } };
}

void TestPackwellUnzip::refusedArchives()
{
    QFETCH(Craft, craft);
    QFETCH(int, state);
    QFETCH(Tree, left);
    QVERIFY(craft(path("crafted.zip")));
    Packwell packwell;
    QVERIFY(!packwell.UnZipFile(path("crafted.zip"), path("dest"), {}, {}, {}, false, nullptr));
    QCOMPARE(int(packwell.GetZIPState()), state);
    Tree dest = ZipTools::tree(path("dest"));
    // The expected trees carry the "" key for the destination itself, which the listing doesn't
    // contain, so it is added here to make the two comparable.
    dest.insert("", {});
    QCOMPARE(dest, left);
}

void TestPackwellUnzip::encryptedEntries_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("content"); // what the entry's data holds
    QTest::addColumn<int>("declared"); // the size its headers declare
    QTest::addColumn<QString>("password"); // given to the extraction; the entry's is "secret"
    QTest::addColumn<bool>("sound");

    const QByteArray text = "a lesson's notes, kept behind a password, in one line of seventy-six bytes.\n";
    QTest::newRow("deflated") << 8 << text << int(text.size()) << "secret" << true;
    QTest::newRow("stored") << 0 << QByteArray("ten bytes!") << 10 << "secret" << true;
    QTest::newRow("deflated, holding 76 bytes of a declared 16") << 8 << text << 16 << "secret" << false;
    QTest::newRow("stored, holding 10 bytes of a declared 5")
        << 0 << QByteArray("ten bytes!") << 5 << "secret" << false;
    QTest::newRow("stored, wrong password") << 0 << QByteArray("ten bytes!") << 10 << "wrong" << false;
}

void TestPackwellUnzip::encryptedEntries()
{
    QFETCH(int, method);
    QFETCH(QByteArray, content);
    QFETCH(int, declared);
    QFETCH(QString, password);
    QFETCH(bool, sound);

    using ZipTools::CraftedArchive;
    // The check sum is the one of the declared bytes, so only the size tells.
    const quint32 crc = CraftedArchive::crc(content.left(declared));
    // Compression comes before encryption, as the zip format has it. The check sum passed in also
    // decides the header's check byte, so it must be the same one that goes into the entry's
    // headers below.
    const QByteArray stored
        = CraftedArchive::encrypted(method == 8 ? CraftedArchive::deflated(content) : content, "secret", crc);
    CraftedArchive archive;
    // The size in the archive counts the encryption header and the declared size doesn't. A reader
    // comparing the two for a stored entry has to allow for kHeaderBytes: without that, the sound
    // row with ten bytes would look like one with surplus data.
    archive.addCentral("secret.txt", method, quint64(stored.size()), crc, quint64(declared),
        archive.addLocal("secret.txt", method, stored, crc, quint64(declared), CraftedArchive::Encrypted),
        CraftedArchive::Encrypted);
    QVERIFY(archive.write(path("crafted.zip")));
    // Info-ZIP's own test of the archive comes to the same verdict.
    QCOMPARE(ZipTools::run("unzip", { "-tqq", "-P", password, path("crafted.zip") }).exitCode == 0, sound);

    Packwell packwell;
    QCOMPARE(packwell.UnZipFile(path("crafted.zip"), path("dest"), password, {}, {}, false, nullptr), sound);
    if (sound) {
        QCOMPARE(ZipTools::tree(path("dest")), (Tree { { "secret.txt", content } }));
    } else {
        // The rows that fail are stopped by the password check or by the size. None depends on a
        // failing check sum, hence the one state for all of them.
        QCOMPARE(int(packwell.GetZIPState()), int(Packwell::UnzipWriteError));
        QCOMPARE(ZipTools::tree(path("dest")), Tree());
    }
}

void TestPackwellUnzip::encryptedArchivesOfInfoZip_data()
{
    // Info-ZIP writes the sizes behind the data, so its headers check the password against the
    // entry's time, not its CRC.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("deflated") << QStringList { "-q", "-r", "-P", "pw" };
    QTest::newRow("stored") << QStringList { "-q", "-r", "-0", "-P", "pw" };
}

void TestPackwellUnzip::encryptedArchivesOfInfoZip()
{
    QFETCH(QStringList, args);
    writeFile(path("src/spec.json"), "{}");
    writeFile(path("src/clip.bin"), ZipTools::randomBytes(70000, 5));
    // Runs zip inside src with "." as its input, so the entry names are relative to that folder
    // and can be compared with the tree of src later. The archive lies outside src and doesn't end
    // up in itself.
    QCOMPARE(ZipTools::run("zip", args << path("other.zip") << ".", path("src")).exitCode, 0);

    Packwell packwell;
    // The password differs from the right one just in case, so this also shows that case counts.
    QVERIFY(!packwell.UnZipFile(path("other.zip"), path("wrong"), "pW", {}, {}, false, nullptr));
    // The header's check byte refuses a wrong password before anything is written, but one
    // wrong password in 256 passes it (the header is random); the entry's CRC then refuses it.
    // Either way nothing of the entry is written.
    QVERIFY2(packwell.GetZIPState() == Packwell::UnzipWriteError
            || packwell.GetZIPState() == Packwell::ArchiveError,
        qPrintable(QString::number(packwell.GetZIPState())));
    QCOMPARE(ZipTools::tree(path("wrong")), Tree());
    QVERIFY(packwell.UnZipFile(path("other.zip"), path("dest"), "pw", {}, {}, false, nullptr));
    QCOMPARE(ZipTools::tree(path("dest")), ZipTools::tree(path("src")));
}

void TestPackwellUnzip::soundArchivesOfOtherTools_data()
{
    // Archives that the directory reading must take as they are, each made by another tool
    // from src/ into the archive path.
    QTest::addColumn<QString>("program");
    // The placeholder is filled in by the test, because the row's temporary folder doesn't exist
    // yet when this table is built.
    QTest::addColumn<QStringList>("args"); // %A: the archive path
    QTest::newRow("Info-ZIP") << "zip" << QStringList { "-q", "-r", "%A", "." };
    QTest::newRow("Info-ZIP with a comment")
        << "sh" << QStringList { "-c", "echo a comment | zip -q -z -r %A ." };
    QTest::newRow("Info-ZIP, zip64 forced") << "sh" << QStringList { "-c", "zip -q -r -fz %A ." };
    QTest::newRow("Info-ZIP, stored") << "zip" << QStringList { "-q", "-r", "-0", "%A", "." };
    // Puts 15 bytes in front of a finished archive, so the offsets in its directory are all too
    // small by 15 and have to be corrected by where the directory is really found. The inner
    // archive is made beside src, which keeps it out of both the zip and the comparison.
    QTest::newRow("bytes in front of the archive")
        << "sh"
        << QStringList { "-c",
               "zip -q -r ../inner.zip . && { printf 'a stub in front'; cat ../inner.zip; } > %A" };
    // The Unseekable class offers write and flush but no seek or tell, so zipfile can't go back to
    // fill in sizes and writes data descriptors behind the data instead. The slice [2:] removes
    // the leading "./" from the names. %A comes last and reaches the script as sys.argv[1].
    QTest::newRow("Python, zip64 and data descriptors")
        << "python3"
        << QStringList { "-c",
               "import os, sys, zipfile\n"
               "with open(sys.argv[1], 'wb') as raw:\n"
               "    class Unseekable:\n"
               "        def write(self, b): return raw.write(b)\n"
               "        def flush(self): raw.flush()\n"
               "    with zipfile.ZipFile(Unseekable(), 'w', zipfile.ZIP_DEFLATED) as z:\n"
               "        for root, _, files in os.walk('.'):\n"
               "            for f in files:\n"
               "                p = os.path.join(root, f)[2:]\n"
               "                with open(p, 'rb') as src, z.open(p, 'w', force_zip64=True) as dst: "
               "dst.write(src.read())\n",
               "%A" };
}

void TestPackwellUnzip::soundArchivesOfOtherTools()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    writeFile(path("src/spec.json"), "{}");
    writeFile(path("src/media/clip.bin"), ZipTools::randomBytes(70000, 4));
    // Thirty files of growing length, from 100 bytes to 100 + 37 * 29 = 1173, give the directory
    // many records of different sizes. The letters start again at "a" after 26 files, but the
    // lengths still keep all contents distinct.
    for (int i = 0; i < 30; ++i)
        writeFile(path(QString("src/notes/%1.json").arg(i)), QByteArray(100 + 37 * i, char('a' + i % 26)));
    // Replaces the placeholder inside longer strings too, which the rows need that put a whole
    // shell command into one argument.
    args.replaceInStrings("%A", path("other.zip"));
    QCOMPARE(ZipTools::run(program, args, path("src")).exitCode, 0);

    Packwell packwell;
    QVERIFY(packwell.UnZipFile(path("other.zip"), path("dest"), {}, {}, {}, false, nullptr));
    QCOMPARE(ZipTools::tree(path("dest")), ZipTools::tree(path("src")));
}

void TestPackwellUnzip::marker_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<bool>("onlyMarker");
    QTest::addColumn<Tree>("extracted");

    // The marker is found as "material/spec.json", so "material/" is the prefix. It is cut off the
    // names that begin with it, and readme.txt and record/data.json, which don't, are left out of
    // the extraction.
    const Entries lesson { { "readme.txt", "r" }, { "material/", {} }, { "material/spec.json", "{}" },
        { "material/seatsTable/a.json", "a" }, { "record/data.json", "d" } };
    QTest::newRow("marker in a folder")
        << lesson << false
        << Tree { { "spec.json", "{}" }, { "seatsTable/", {} }, { "seatsTable/a.json", "a" } };
    QTest::newRow("only the marker") << lesson << true << Tree { { "spec.json", "{}" } };
    const Entries atRoot { { "spec.json", "{}" }, { "sub/x.txt", "x" } };
    QTest::newRow("marker at the root")
        << atRoot << false << Tree { { "spec.json", "{}" }, { "sub/", {} }, { "sub/x.txt", "x" } };
    QTest::newRow("only the marker at the root") << atRoot << true << Tree { { "spec.json", "{}" } };
    // The marker matches by the end of a name, so the prefix may end inside a name.
    QTest::newRow("marker as a name ending")
        << Entries { { "myspec.json", "m" }, { "mydata/x.txt", "x" }, { "other.txt", "o" } } << false
        << Tree { { "spec.json", "m" }, { "data/", {} }, { "data/x.txt", "x" } };
}

void TestPackwellUnzip::marker()
{
    QFETCH(Entries, entries);
    QFETCH(bool, onlyMarker);
    QFETCH(Tree, extracted);
    QVERIFY(ZipTools::writeRawArchive(path("a.zip"), entries));
    Packwell packwell;
    // In the row with a name ending, "myspec.json" less "spec.json" leaves "my" as the prefix. So
    // "mydata/x.txt" becomes "data/x.txt", while other.txt doesn't begin with "my" and is skipped.
    QVERIFY(packwell.UnZipFile(path("a.zip"), path("dest"), {}, {}, "spec.json", onlyMarker, nullptr));
    QCOMPARE(ZipTools::tree(path("dest")), extracted);
}

void TestPackwellUnzip::markerUsesCallersCodec()
{
    writeFile(path("src/课件/spec.json"), "{}");
    writeFile(path("src/课件/第一页.png"), "png");
    Packwell packwell;
    // The names are stored as GBK bytes, so both the search for the marker and the extraction must
    // be given that codec. The folder in front of the marker serves as prefix, and its non-ASCII
    // name has to be decoded properly to come out as expected.
    QVERIFY(packwell.ZipDir(path("src"), path("gbk.zip"), {}, {}, "GBK", nullptr));
    QString found;
    packwell.GetFlagFilePathFromZipPackage(found, "spec.json", path("gbk.zip"), "GBK");
    QCOMPARE(found, QString("课件/spec.json"));
    QVERIFY(packwell.UnZipFile(path("gbk.zip"), path("dest"), {}, "GBK", "spec.json", false, nullptr));
    QCOMPARE(ZipTools::tree(path("dest")), (Tree { { "spec.json", "{}" }, { "第一页.png", "png" } }));
}

void TestPackwellUnzip::markerSearch_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QString>("found");
    // "long-name-spec.json" has 19 characters and "a/spec.json" has 11, and it also comes last, so
    // neither length nor order could choose it. Standing at the root is what counts.
    QTest::newRow("a file at the root wins over a shorter one below")
        << QStringList { "deep/er/spec.json", "a/spec.json", "long-name-spec.json" } << "spec.json"
        << "long-name-spec.json";
    // Both names are at the root and both end with the marker. The earlier one wins although the
    // later one is shorter and matches exactly, so at the root length plays no part.
    QTest::newRow("the first match of a folder") << QStringList { "xspec.json", "spec.json" } << "spec.json"
                                                 << "xspec.json";
    // Counted in characters, the first path has 20 and the second 13. The second wins even though
    // it lies one folder deeper.
    QTest::newRow("the shortest path below, whatever its depth")
        << QStringList { "aaaaaaaaaa/spec.json", "b/c/spec.json" } << "spec.json"
        << "b/c/spec.json";
    QTest::newRow("on equal length the earlier stays")
        << QStringList { "b/spec.json", "a/spec.json" } << "spec.json"
        << "b/spec.json";
    QTest::newRow("case matters") << QStringList { "SPEC.JSON" } << "spec.json"
                                  << "";
    // Any string ends with the empty string, so a plain comparison of endings would match the
    // first name. An empty marker has to be treated apart.
    QTest::newRow("empty marker matches nothing") << QStringList { "spec.json" } << ""
                                                  << "";
    QTest::newRow("no match") << QStringList { "a/b.json" } << "spec.json"
                              << "";
}

void TestPackwellUnzip::markerSearch()
{
    QFETCH(QStringList, names);
    QFETCH(QString, marker);
    QFETCH(QString, found);
    Entries entries;
    for (const QString& name : names)
        entries.append({ name, "x" });
    QVERIFY(ZipTools::writeRawArchive(path("a.zip"), entries));
    Packwell packwell;
    // Starts from a value that no row expects, which shows that the function clears its output
    // when it finds nothing, both here and for the missing archive below.
    QString result = "stale";
    packwell.GetFlagFilePathFromZipPackage(result, marker, path("a.zip"), {});
    QCOMPARE(result, found);

    result = "stale";
    packwell.GetFlagFilePathFromZipPackage(result, marker, path("missing.zip"), {});
    QCOMPARE(result, QString());
}

void TestPackwellUnzip::sizePass_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("onlyMarker");
    QTest::addColumn<qint64>("bytes");
    // The four files have 1, 20, 300 and 4000 bytes, so a sum shows by its digits which files were
    // counted: 4321 means all of them and 320 the two below "m/".
    QTest::newRow("everything") << "" << false << qint64(1 + 20 + 300 + 4000);
    QTest::newRow("below a prefix") << "m/" << false << qint64(20 + 300);
    // With a prefix, the marker is looked for directly behind it: "m/spec.json" counts with its 20
    // bytes, and the spec.json at the root, with 4000, doesn't.
    QTest::newRow("the marker below a prefix") << "m/" << true << qint64(20);
    QTest::newRow("the marker at the root") << "" << true << qint64(4000);
    QTest::newRow("nothing matches") << "z/" << false << qint64(0);
}

void TestPackwellUnzip::sizePass()
{
    QFETCH(QString, prefix);
    QFETCH(bool, onlyMarker);
    QFETCH(qint64, bytes);
    QVERIFY(ZipTools::writeRawArchive(path("a.zip"),
        { { "r.txt", "r" }, { "m/", {} }, { "m/spec.json", QByteArray(20, 's') },
            { "m/sub/x.bin", QByteArray(300, 'x') }, { "spec.json", QByteArray(4000, 'S') } }));
    Packwell packwell;
    // The size is that of the unpacked files. A missing archive and an empty path give 0 in the
    // checks below, so a caller can't tell them from an archive in which nothing matches.
    QCOMPARE(packwell.GetOriginalFilesSizeFromZipPackage(path("a.zip"), prefix, {}, "spec.json", onlyMarker),
        bytes);
    QCOMPARE(
        packwell.GetOriginalFilesSizeFromZipPackage(path("missing.zip"), prefix, {}, "spec.json", onlyMarker),
        qint64(0));
    QCOMPARE(packwell.GetOriginalFilesSizeFromZipPackage({}, prefix, {}, "spec.json", onlyMarker), qint64(0));
}

void TestPackwellUnzip::progressTotals()
{
    QVERIFY(ZipTools::writeRawArchive(path("a.zip"),
        { { "m/spec.json", "{}" }, { "m/big.bin", ZipTools::randomBytes(9000, 2) }, { "m/empty.txt", {} },
            { "skipped.bin", ZipTools::randomBytes(5000, 3) } }));
    Packwell packwell;
    // The spy has to be connected before the extraction starts, as signals sent earlier would be
    // lost.
    QSignalSpy spy(&packwell, &Packwell::progress);
    QVERIFY(packwell.UnZipFile(path("a.zip"), path("dest"), {}, {}, "spec.json", false, nullptr));

    qint64 written = 0;
    for (const QByteArray& bytes : ZipTools::tree(path("dest")))
        written += bytes.size();
    QCOMPARE(written, qint64(9002));
    // One signal comes from spec.json with its 2 bytes, and three from big.bin, whose 9000 bytes
    // go in steps of 4096, 4096 and 808. The empty file sends none.
    QCOMPARE(spy.count(), 1 + 3);
    qlonglong previous = 0;
    for (const QList<QVariant>& args : qAsConst(spy)) {
        QCOMPARE(args.at(0).toInt(), int(Packwell::Unzipping));
        // The total is 9002 from the first signal on. It leaves out the 5000 bytes of skipped.bin,
        // which lies outside the marker's folder; with them counted, the progress would never
        // reach its end.
        QCOMPARE(args.at(1).toLongLong(), written);
        // The third argument is the running sum over all files. It must grow with each signal, by
        // 4096 bytes at most, and after the loop it has to equal the total.
        QVERIFY(args.at(2).toLongLong() > previous && args.at(2).toLongLong() - previous <= 4096);
        previous = args.at(2).toLongLong();
    }
    QCOMPARE(previous, written);
}

void TestPackwellUnzip::replacesExistingFiles()
{
    // The old content is longer than the new, so writing over it without shortening the file would
    // leave a tail that the comparison finds.
    writeFile(path("dest/a.txt"), "an older and longer content");
    writeFile(path("dest/keep.txt"), "not in the archive");
    QVERIFY(ZipTools::writeRawArchive(path("a.zip"), { { "a.txt", "new" } }));
    Packwell packwell;
    QVERIFY(packwell.UnZipFile(path("a.zip"), path("dest"), {}, {}, {}, false, nullptr));
    QCOMPARE(
        ZipTools::tree(path("dest")), (Tree { { "a.txt", "new" }, { "keep.txt", "not in the archive" } }));
}

void TestPackwellUnzip::codePageNamesStayDistinct()
{
    // Names in a one-byte code page without the UTF-8 flag, which differ in one letter that the
    // default codec (UTF-8) cannot read: three files, not one.
    ZipTools::CraftedArchive archive;
    archive.addFile("Aufgabe-\xe4.txt", "ae");
    archive.addFile("Aufgabe-\xf6.txt", "oe");
    archive.addFile("Aufgabe-\xfc.txt", "ue");
    archive.addFile("plain.txt", "ascii");
    QVERIFY(archive.write(path("codepage.zip")));

    Packwell packwell;
    QVERIFY(packwell.UnZipFile(path("codepage.zip"), path("dest"), {}, {}, {}, false, nullptr));
    const Tree extracted = ZipTools::tree(path("dest"));
    // If the unreadable letters were all replaced by the same character, the three names would
    // become one and each file would overwrite the last, leaving two files instead of four.
    QCOMPARE(extracted.size(), 4);
    QCOMPARE(extracted.value("plain.txt"), QByteArray("ascii"));
    // Compares the contents as a set, without regard to which name holds which. The names are
    // compared separately below, sorted because the two lists come in different orders.
    QCOMPARE(QSet<QByteArray>(extracted.begin(), extracted.end()),
        (QSet<QByteArray> { "ae", "oe", "ue", "ascii" }));
    // Read in the zip format's own code page, as Python's zipfile reads them.
    QStringList names = extracted.keys();
    QStringList pythonNames = ZipTools::pythonEntryNames(path("codepage.zip"));
    names.sort();
    pythonNames.sort();
    QCOMPARE(names, pythonNames);
}

void TestPackwellUnzip::leftoversOfKilledExtractionsGo()
{
    // A large entry extracted into a folder that exists, so through a temporary file, and the
    // extraction killed while it writes.
    writeFile(path("src/first.txt"), "first");
    writeFile(path("src/sub/big.bin"), ZipTools::randomBytes(48 << 20, 9));
    Packwell packwell;
    // The paths are given with src as their base, so the entries are named first.txt and
    // sub/big.bin and the small file is extracted first.
    QVERIFY(packwell.ZipFiles({ path("src/first.txt"), path("src/sub/big.bin") }, {}, path("big.zip"),
        path("src"), {}, {}, {}, nullptr));
    QDir().mkpath(path("dest/sub"));
    const auto parts = [&] {
        QStringList found;
        // The temporary files are looked for in both destination folders. Their names begin with a
        // dot, so the Hidden filter is needed; without it the list would stay empty and the wait
        // below would time out.
        for (const QString& folder : { path("dest"), path("dest/sub") })
            found += QDir(folder).entryList({ ".packwell-*.part" }, QDir::Files | QDir::Hidden);
        return found;
    };
    QProcess child;
    // Slowed down, so that the kill comes part way however fast the machine copies.
    QProcessEnvironment slow = QProcessEnvironment::systemEnvironment();
    slow.insert(QStringLiteral("PACKWELL_CHILD_CHUNK_DELAY_US"), QStringLiteral("100"));
    child.setProcessEnvironment(slow);
    // The first argument is about a million MiB, far more than the entry needs, so that the kill
    // is what ends the extraction. LL keeps the shift from overflowing an int.
    child.start(QStringLiteral(PACKWELL_LIMITCHILD),
        { QString::number(1LL << 40), "unzip", path("big.zip"), path("dest") });
    QVERIFY(child.waitForStarted(10000));
    // Waits until more than 1 MiB of the 48 has reached the part file in dest/sub. A part found in
    // dest while first.txt is being extracted doesn't exist under that path, so its size reads as
    // 0 and the wait goes on.
    QTRY_VERIFY_WITH_TIMEOUT(
        !parts().isEmpty() && QFileInfo(path("dest/sub/") + parts().first()).size() > (1 << 20), 120000);
    // A killed process can't tidy up after itself, so exactly one part file must be left. That is
    // the starting point for the second half: without it the test would prove nothing about
    // clearing leftovers.
    child.kill();
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(parts().size(), 1);

    QVERIFY(packwell.UnZipFile(path("big.zip"), path("dest"), {}, {}, {}, false, nullptr));
    // A normal extraction into the same folder has to succeed and also remove the part file that
    // the other process left in the sub-folder.
    QCOMPARE(parts(), QStringList());
    QCOMPARE(readFile(path("dest/first.txt")), QByteArray("first"));
    QCOMPARE(QFileInfo(path("dest/sub/big.bin")).size(), qint64(48 << 20));
}

void TestPackwellUnzip::diskFillingUpIsLoggedWithItsReason()
{
    // The destination a tmpfs of its own, which the child fills once the extraction has begun.
    writeFile(path("src/clip.bin"), ZipTools::randomBytes(20 << 20, 4));
    Packwell packwell;
    QVERIFY(packwell.ZipDir(path("src"), path("clip.zip"), {}, {}, {}, nullptr));
    QDir().mkpath(path("dest"));
    QProcess child;
    // The result is read from standard output and the log from standard error, so the two must not
    // be merged: a log line would break the exact comparison of the result.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QStringLiteral(PACKWELL_LIMITCHILD), { "fill", "unzip", path("clip.zip"), path("dest") });
    QVERIFY(child.waitForFinished(120000));
    // The helper uses exit code 77 to say that it couldn't mount a file system. That depends on
    // the machine's rights, so the test is skipped and not failed.
    if (child.exitCode() == 77)
        QSKIP("no tmpfs of the test's own (mounting refused)");
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput().trimmed(),
        QByteArray("0 ") + QByteArray::number(Packwell::UnzipWriteError));
    const QByteArray log = child.readAllStandardError();
    // This is the system's own text for a full disk. "Unknown error" is what Qt reports when a
    // device has no error text set, so finding it would mean that the reason was lost on the way
    // to the log.
    QVERIFY2(log.contains("No space left on device"), log.constData());
    QVERIFY2(!log.contains("Unknown error"), log.constData());
}

// Makes a main() with a QCoreApplication and no GUI, so the test runs without a display. The
// include after it brings in the moc output, which has to be in this source because the class with
// Q_OBJECT is defined here and not in a header.
QTEST_GUILESS_MAIN(TestPackwellUnzip)
#include "tst_packwellunzip.moc"
