// Zipping and unpacking a lesson's folders: links in the lesson folder, leftovers of killed steps.
#include "core/kxscratchfiles.h"
#include "lessons/kxlessonarchives.h"
#include "packwell/ziptools.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <sys/stat.h>

using TestSupport::readFile;
using TestSupport::writeFile;
using Tree = QMap<QString, QByteArray>;
using Prepare = std::function<bool(const QString& lesson, const QString& outside)>;
// Lets the std::function travel through a test data column, which stores its values as QVariant.
Q_DECLARE_METATYPE(Prepare)

class TestKxLessonArchives : public QObject {
    Q_OBJECT

private:
    // Resolves against the temporary folder of the running test, so it can be used only after
    // init().
    QString path(const QString& rel) const { return m_dir->filePath(rel); }
    // Replacing the pointer in init() deletes the previous folder with its contents, so no row
    // sees the files of another.
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // Each row puts an obstacle exactly where the archive's inner/x.txt or inner/deeper/y.txt has
    // to pass. The lesson folder exists by then, but the material folder does not, so a row that
    // needs it makes it.
    void unpackFollowsNoLink_data()
    {
        QTest::addColumn<Prepare>("prepare"); // makes what stands in the lesson folder beforehand
        QTest::newRow("a linked folder inside the material folder")
            << Prepare([](const QString& lesson, const QString& outside) {
                   return QDir().mkpath(lesson + "/material")
                       && QFile::link(outside, lesson + "/material/inner");
               });
        QTest::newRow("a linked folder deeper down")
            << Prepare([](const QString& lesson, const QString& outside) {
                   return QDir().mkpath(lesson + "/material/inner")
                       && QFile::link(outside, lesson + "/material/inner/deeper");
               });
        QTest::newRow("the material folder itself a link")
            << Prepare([](const QString& lesson, const QString& outside) {
                   return QFile::link(outside, lesson + "/material");
               });
        // Here the file itself is the link: writing through it would overwrite victim.txt while
        // the folders around it look normal.
        QTest::newRow("a linked file") << Prepare([](const QString& lesson, const QString& outside) {
            return QDir().mkpath(lesson + "/material/inner")
                && QFile::link(outside + "/victim.txt", lesson + "/material/inner/x.txt");
        });
        // A pipe is neither a folder to enter nor a link to remove, and opening one can block
        // until the other end is opened.
        QTest::newRow("a pipe where a folder goes") << Prepare([](const QString& lesson, const QString&) {
            return QDir().mkpath(lesson + "/material")
                && ::mkfifo(QFile::encodeName(lesson + "/material/inner").constData(), 0600) == 0;
        });
    }

    // Whatever stands in the lesson folder, the unpacked files land in plain folders inside it
    // and nothing outside changes.
    void unpackFollowsNoLink()
    {
        QFETCH(Prepare, prepare);
        const QString lesson = path("res/lesson");
        const QString outside = path("outside");
        // Written before prepare() runs, so that the links lead to something real and following
        // one would leave a visible change.
        QVERIFY(writeFile(outside + "/victim.txt", "untouched"));
        QVERIFY(QDir().mkpath(lesson));
        QVERIFY(prepare(lesson, outside));
        QVERIFY(ZipTools::writeRawArchive(path("material.zip"),
            { { "spec.json", "{}" }, { "inner/x.txt", "unpacked" }, { "inner/deeper/y.txt", "deep" } }));

        QVERIFY(KxLessonArchives::unpack(path("material.zip"), lesson + "/material", false));
        // The whole tree is compared, so an added file would show as well as a changed one. The
        // parentheses keep the commas inside the braces from splitting the macro's arguments.
        QCOMPARE(ZipTools::tree(outside), (Tree { { "victim.txt", "untouched" } }));
        QCOMPARE(ZipTools::tree(lesson + "/material"),
            (Tree { { "spec.json", "{}" }, { "inner/", {} }, { "inner/x.txt", "unpacked" },
                { "inner/deeper/", {} }, { "inner/deeper/y.txt", "deep" } }));
        // Asked separately, because the contents alone do not tell whether they were reached
        // through a link.
        QVERIFY(!QFileInfo(lesson + "/material").isSymLink());
    }

    // The unzip writes with the process's umask; what lands in the lesson folder is the user's
    // alone, and so is a folder of it that an earlier version made open to others.
    void unpackedFilesAreTheUsersAlone()
    {
        const QString lesson = path("res/lesson");
        QVERIFY(QDir().mkpath(lesson + "/record/video"));
        // Qt's flags have one hex digit each for owner, user, group and others: 0x7700 is 0700 in
        // Unix terms, and 0x7755 is 0755, open for others to read.
        QVERIFY(QFile::setPermissions(lesson, QFileDevice::Permissions(0x7700)));
        QVERIFY(QFile::setPermissions(lesson + "/record", QFileDevice::Permissions(0x7755)));
        QVERIFY(QFile::setPermissions(lesson + "/record/video", QFileDevice::Permissions(0x7755)));
        QVERIFY(ZipTools::writeRawArchive(path("record.zip"),
            { { "data.json", "{}" }, { "video/clip.mp4", "frames" }, { "mutidata/deep/note.json", "n" } }));
        // With 022, new files would get 0644 and new folders 0755 whatever mask the test was
        // started with; a strict mask such as 077 would hide a missing chmod. The mask belongs to
        // the whole process, so it is put back before a check can leave the function.
        const mode_t umaskBefore = ::umask(022);
        const bool unpacked = KxLessonArchives::unpack(path("record.zip"), lesson + "/record", false);
        ::umask(umaskBefore);
        QVERIFY(unpacked);
        QCOMPARE(readFile(lesson + "/record/mutidata/deep/note.json"), QByteArray("n"));
        // Looks at the whole lesson folder, so the record and video folders that were there before
        // the unpacking must have been closed too.
        QCOMPARE(TestSupport::notPrivate(lesson), QStringList());
    }

    void unpackRemovesLeftoverFolders()
    {
        const QString lesson = path("res/lesson");
        // Two leftovers with the same form of name, prefix plus UUID. What separates them is the
        // claim below: crashed has none and is removed, live is kept as in use.
        const QString crashed = lesson + "/.material.unpack-0f8fad5b-d9cb-469f-a165-70867728950e";
        const QString live = lesson + "/.material.unpack-7c9e6679-7425-40de-944b-e07fc1f90ae7";
        QVERIFY(writeFile(crashed + "/originalCoursewares/big.pptx", QByteArray(100000, 'p')));
        QVERIFY(writeFile(live + "/spec.json", "in use"));
        // No UUID after the prefix, so it does not count as a leftover and has to stay.
        QVERIFY(writeFile(lesson + "/.record.unpack-kept/data.json", "not an unpack folder"));
        // Has to come before unpack(), which would otherwise take this folder for an abandoned
        // one.
        KxScratchFiles::claim(live);
        QVERIFY(ZipTools::writeRawArchive(path("material.zip"), { { "spec.json", "{}" } }));

        QVERIFY(KxLessonArchives::unpack(path("material.zip"), lesson + "/material", false));
        KxScratchFiles::release(live);
        // The names start with a dot, so without QDir::Hidden the list would miss the very folders
        // being checked.
        QStringList left = QDir(lesson).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // Sorted again by plain string comparison, so the order does not depend on QDir's own
        // sorting.
        left.sort();
        QCOMPARE(left,
            (QStringList { ".material.unpack-7c9e6679-7425-40de-944b-e07fc1f90ae7", ".record.unpack-kept",
                "material" }));
    }

    // New contents that killed saves left in the record folder are removed, never zipped, and
    // so is a temporary archive a killed zip left.
    void zipLeavesOutLeftovers()
    {
        const QString lesson = path("res/lesson");
        const QString record = lesson + "/record";
        QVERIFY(writeFile(record + "/data.json", "{}"));
        QVERIFY(writeFile(record + "/mutidata/note.json", "note"));
        // A leftover is the file's name plus a dot, eight hex digits and ".new"; the hidden
        // variant below counts as well. images/kept.new lacks the digits, so it is an ordinary
        // file and gets zipped.
        QVERIFY(writeFile(record + "/mutidata/note.json.0a1b2c3d.new", QByteArray(50000, 'n')));
        QVERIFY(writeFile(record + "/mutidata/.note.json.4e5f6a7b.new", QByteArray(50000, 'h')));
        QVERIFY(writeFile(record + "/images/deep/pic.png.89abcdef.new", "half a picture"));
        QVERIFY(writeFile(record + "/images/kept.new", "not a batch file"));
        // A temporary archive stands beside its target and carries the target's name, a UUID and
        // ".part".
        const QString partial = lesson + "/record.zip.16fd2706-8baf-433b-82eb-8c7fada847da.part";
        QVERIFY(writeFile(partial, QByteArray(30000, 'z')));

        QCOMPARE(
            KxLessonArchives::zipFolder(record, lesson + "/record.zip"), KxLessonArchives::ZipResult::Zipped);
        QStringList names = ZipTools::entryNames(lesson + "/record.zip");
        names.sort();
        // images/deep/ has an entry of its own because it is empty once its leftover is gone;
        // folders that hold files appear only through those files.
        QCOMPARE(
            names, (QStringList { "data.json", "images/deep/", "images/kept.new", "mutidata/note.json" }));
        // Checks the source folder as well: the leftovers are deleted from disk, not just skipped,
        // while the emptied folder and the ordinary files remain.
        QCOMPARE(ZipTools::tree(record),
            (Tree { { "data.json", "{}" }, { "images/", {} }, { "images/deep/", {} },
                { "images/kept.new", "not a batch file" }, { "mutidata/", {} },
                { "mutidata/note.json", "note" } }));
        QVERIFY(!QFile::exists(partial));
    }
};

QTEST_GUILESS_MAIN(TestKxLessonArchives)
#include "tst_kxlessonarchives.moc"
