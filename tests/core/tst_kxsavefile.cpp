#include "core/kxsavefile.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sys/stat.h>

// Every writer of the program on a really full disk: a tmpfs of its own with 8 KiB left, into
// which a new version larger than that is saved. The write fails, and the old file stays whole.
// And what stands at a save's name, or on its way: nothing is ever written through a link.
class TestKxSaveFile : public QObject {
    Q_OBJECT

private slots:
    void aFullDiskKeepsTheOldFile_data();
    void aFullDiskKeepsTheOldFile();
    void aLinkIsNeverWrittenThrough_data();
    void aLinkIsNeverWrittenThrough();
    void linksAboveTheOwnFolderAreFollowed_data();
    void linksAboveTheOwnFolderAreFollowed();
};

namespace {

// Every entry under `root`, links unfollowed: relative name -> "file:<bytes>", "folder" or
// "link:<target>".
QMap<QString, QString> treeOf(const QString& root)
{
    QMap<QString, QString> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString what;
        if (info.isSymLink())
            what = QStringLiteral("link:") + info.symLinkTarget();
        else if (info.isDir())
            what = QStringLiteral("folder");
        else
            what = QStringLiteral("file:") + QString::fromLatin1(TestSupport::readFile(path).toHex());
        tree.insert(QDir(root).relativeFilePath(path), what);
    }
    return tree;
}

mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// Writes `bytes` to `path` with KxSaveFile, at once or in small parts.
bool saveThrough(const QString& path, const QByteArray& bytes, bool streamed, QString* error)
{
    if (!streamed)
        return KxSaveFile::save(path, bytes, KxDirHelper::privateFilePermissions(), error);
    KxSaveFile file(path);
    bool saved = file.open(KxDirHelper::privateFilePermissions());
    for (int at = 0; saved && at < bytes.size(); at += 7)
        saved = file.write(bytes.mid(at, 7));
    saved = saved && file.commit();
    *error = file.errorString();
    return saved;
}

} // namespace

void TestKxSaveFile::aFullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("source");
    const QString deck = TestSupport::sourceDir() + QStringLiteral("/tests/slidegrab/data/three-slides.pptx");
    QTest::newRow("record file") << "record" << QString();
    QTest::newRow("board data file") << "board" << QString();
    QTest::newRow("template") << "template" << QString();
    QTest::newRow("account details") << "account" << QString();
    QTest::newRow("clip taken over") << "clip" << QStringLiteral("clip");
    QTest::newRow("slide picture") << "slide" << deck;
    // The record's name is a link to a file outside the full file system: that file stays too.
    QTest::newRow("record file at a link") << "link" << QStringLiteral("outside");
}

void TestKxSaveFile::aFullDiskKeepsTheOldFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, source);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    if (source == QLatin1String("clip")) {
        source = scratch.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(TestSupport::writeFile(source, QByteArray(64 * 1024, 'v')));
    }
    const QByteArray outsideBytes("the link's target, outside");
    if (source == QLatin1String("outside")) {
        source = scratch.filePath(QStringLiteral("outside.json"));
        QVERIFY(TestSupport::writeFile(source, outsideBytes));
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments { kind };
    if (!source.isEmpty())
        arguments << source;
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/velmora_fulldiskchild"), arguments);
    QVERIFY(child.waitForFinished(240000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    if (child.exitCode() == 77)
        QSKIP(qPrintable(QStringLiteral("no small file system of our own: ") + output));
    QCOMPARE(child.exitCode(), 0);
    const QString last = output.section(QLatin1Char('\n'), -1);
    QCOMPARE(last, QStringLiteral("returned=0 intact=1 leftovers="));
    if (kind == QLatin1String("link"))
        QCOMPARE(TestSupport::readFile(source), outsideBytes);
}

// What stands at the name of a save under the data folder, or on its way there, by each way of
// writing (all at once, or in parts): a link at the name is replaced by the new file, a link at a
// folder on the way fails the save. Nothing outside changes, whatever the link leads to.
void TestKxSaveFile::aLinkIsNeverWrittenThrough_data()
{
    QTest::addColumn<QString>("standing");
    QTest::addColumn<bool>("streamed");
    QTest::addColumn<bool>("saved");
    const struct {
        const char* name;
        const char* standing;
        bool saved;
    } cases[] = {
        { "link to a file elsewhere", "file link", true },
        { "dangling link", "dangling link", true },
        { "link to a folder", "folder link", true },
        { "regular file", "file", true },
        { "missing file", "nothing", true },
        { "folder at the name", "folder", false },
        { "linked folder on the way", "linked folder", false },
        { "linked folder further up", "linked grandparent", false },
    };
    for (const auto& c : cases) {
        for (const bool streamed : { false, true }) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(
                QLatin1String(c.name), streamed ? QStringLiteral("in parts") : QStringLiteral("at once"))))
                << QString::fromLatin1(c.standing) << streamed << c.saved;
        }
    }
}

void TestKxSaveFile::aLinkIsNeverWrittenThrough()
{
    QFETCH(QString, standing);
    QFETCH(bool, streamed);
    QFETCH(bool, saved);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    QVERIFY(!outside.path().startsWith(KxDirHelper::dataDir() + QLatin1Char('/')));
    QVERIFY(TestSupport::writeFile(outside.filePath(QStringLiteral("victim.json")), "victim"));
    QVERIFY(TestSupport::writeFile(outside.filePath(QStringLiteral("folder/kept.json")), "kept"));
    const QString lesson
        = KxDirHelper::dataDir() + QStringLiteral("/lesson-") + QUuid::createUuid().toString();
    const QString folder = lesson + QStringLiteral("/record");
    const QString path = folder + QStringLiteral("/data.json");
    if (standing == QLatin1String("linked folder")) {
        QVERIFY(QDir().mkpath(lesson));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("folder")), folder));
    } else if (standing == QLatin1String("linked grandparent")) {
        QVERIFY(QDir().mkpath(KxDirHelper::dataDir()));
        QVERIFY(QDir().mkpath(outside.filePath(QStringLiteral("folder/record"))));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("folder")), lesson));
    } else {
        QVERIFY(QDir().mkpath(folder));
    }
    if (standing == QLatin1String("file link"))
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("victim.json")), path));
    else if (standing == QLatin1String("dangling link"))
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("missing.json")), path));
    else if (standing == QLatin1String("folder link"))
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("folder")), path));
    else if (standing == QLatin1String("file"))
        QVERIFY(TestSupport::writeFile(path, "old"));
    else if (standing == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    const QMap<QString, QString> outsideBefore = treeOf(outside.path());
    const QMap<QString, QString> lessonBefore = treeOf(lesson);

    const QByteArray bytes
        = QByteArrayLiteral("{\"marks\":[1,2,3],\"text\":\"") + QByteArray(300, 'n') + "\"}";
    QString error;
    QCOMPARE(saveThrough(path, bytes, streamed, &error), saved);

    QCOMPARE(treeOf(outside.path()), outsideBefore);
    if (saved) {
        QVERIFY(error.isEmpty());
        QVERIFY(S_ISREG(modeOf(path)));
        QCOMPARE(modeOf(path) & 07777, mode_t(0600));
        QCOMPARE(TestSupport::readFile(path), bytes);
        QCOMPARE(
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("data.json") });
    } else {
        QVERIFY(!error.isEmpty());
        if (standing != QLatin1String("folder"))
            QVERIFY2(error.contains(QLatin1String("symbolic link")), qPrintable(error));
        QCOMPARE(treeOf(lesson), lessonBefore);
    }
}

// The data folder itself, and what lies above it, may be links (a home on another disk): the
// save follows them. Below them, only the program's own folders are held to be real ones; the
// stand-ins, which name no folder of their own, have only the last name guarded.
void TestKxSaveFile::linksAboveTheOwnFolderAreFollowed_data()
{
    QTest::addColumn<bool>("ownFolderGiven");
    QTest::addColumn<bool>("saved");
    QTest::newRow("own folder is a link") << true << true;
    QTest::newRow("no own folder, a linked folder on the way") << false << true;
}

void TestKxSaveFile::linksAboveTheOwnFolderAreFollowed()
{
    QFETCH(bool, ownFolderGiven);
    QFETCH(bool, saved);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("real/inner"))));
    const QString linked = scratch.filePath(QStringLiteral("linked"));
    QVERIFY(QFile::link(scratch.filePath(QStringLiteral("real")), linked));
    const QString path = linked + QStringLiteral("/inner/file.txt");
    QString error;
    QCOMPARE(savefile::SaveFile::save(path, "new", QFileDevice::ReadOwner | QFileDevice::WriteOwner, &error,
                 ownFolderGiven ? linked : QString()),
        saved);
    QCOMPARE(
        TestSupport::readFile(scratch.filePath(QStringLiteral("real/inner/file.txt"))), QByteArray("new"));
    QVERIFY(QFileInfo(linked).isSymLink());
}

QTEST_GUILESS_MAIN(TestKxSaveFile)
#include "tst_kxsavefile.moc"
