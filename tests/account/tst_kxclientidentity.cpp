#include "account/kxclientidentity.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <thread>
#include <vector>

// The installation's client id: made once in its folder, 0600, the same for every later start (a
// new process too) and for starts at once; what stands in its place and is not a plain file of the
// user's with an id is refused and left as it is, a symbolic link never followed.
namespace {

QString idFile(const QString& folder)
{
    return folder + QLatin1Char('/') + KxClientIdentity::fileName();
}

int modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestKxClientIdentity : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    QString folder() const { return m_dir->path() + "/conf"; }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    void cleanup() { m_dir.reset(); }

    void theIdIsMadeOnceAndKept()
    {
        QString error;
        const QByteArray id = KxClientIdentity::loadOrCreate(folder(), &error);
        QVERIFY2(KxClientIdentity::isIdForm(id), qPrintable(error));
        QCOMPARE(error, QString());
        QCOMPARE(modeOf(idFile(folder())), 0600);
        QCOMPARE(TestSupport::readFile(idFile(folder())), id + '\n');
        // Only the id's file is left in the folder.
        QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { KxClientIdentity::fileName() });
        const QFileInfo made(idFile(folder()));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(KxClientIdentity::loadOrCreate(folder()), id);
        QCOMPARE(QFileInfo(idFile(folder())).lastModified(), made.lastModified());
        // Another folder (another installation) has an id of its own.
        const QString other = m_dir->path() + "/other";
        QVERIFY(QDir().mkpath(other));
        QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray second = KxClientIdentity::loadOrCreate(other);
        QVERIFY(KxClientIdentity::isIdForm(second));
        QVERIFY(second != id);
    }

    // A program started again is a new process: it reads the id the first one made.
    void aNewProcessReadsTheSameId()
    {
        const QByteArray id = KxClientIdentity::loadOrCreate(folder());
        QVERIFY(KxClientIdentity::isIdForm(id));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KXCLIENTIDENTITY_CHILD", folder());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(child.readAllStandardOutput().contains("child id " + id), "the child read another id");
    }
    // Starts at once agree on one id, and the file is whole whenever it is there.
    void startsAtOnceAgree()
    {
        std::vector<QByteArray> ids(16);
        std::vector<std::thread> starts;
        const QString at = folder();
        for (QByteArray& id : ids)
            starts.emplace_back([&id, at] { id = KxClientIdentity::loadOrCreate(at); });
        for (std::thread& start : starts)
            start.join();
        for (const QByteArray& id : ids)
            QCOMPARE(id, ids.front());
        QVERIFY(KxClientIdentity::isIdForm(ids.front()));
        QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    }

    // A symbolic link planted in the id's place, to a file or to nothing, is refused and never
    // followed: the file it names is neither read, made nor changed, and the link stays.
    void aSymbolicLinkIsNotFollowed_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<QByteArray>("targetContent");
        QTest::newRow("to nothing") << false << QByteArray();
        QTest::newRow("to a file with an id") << true << QByteArray(48, 'b') + '\n';
        QTest::newRow("to another file") << true << QByteArray("the planter's file\n");
    }
    void aSymbolicLinkIsNotFollowed()
    {
        QFETCH(bool, targetExists);
        QFETCH(QByteArray, targetContent);
        const QString target = m_dir->path() + "/planted";
        if (targetExists) {
            QVERIFY(TestSupport::writeFile(target, targetContent));
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        }
        QVERIFY(QFile::link(target, idFile(folder())));
        QString error;
        QCOMPARE(KxClientIdentity::loadOrCreate(folder(), &error), QByteArray());
        QVERIFY2(error.contains("symbolic link"), qPrintable(error));
        QVERIFY(QFileInfo(idFile(folder())).isSymLink());
        QCOMPARE(QFileInfo::exists(target), targetExists);
        if (targetExists) {
            QCOMPARE(TestSupport::readFile(target), targetContent);
            QCOMPARE(modeOf(target), 0604);
        }
    }

    // What is not a plain file of the user's holding an id is refused and left as it is; a file
    // found open to others is closed to them.
    void whatIsNoIdIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<folder>": a folder stands there
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("taken");
        QTest::newRow("an id, open to others") << QByteArray(48, 'c') + '\n' << 0644 << true;
        QTest::newRow("an id without a line break") << QByteArray(48, 'd') << 0600 << true;
        QTest::newRow("an empty file") << QByteArray() << 0600 << false;
        QTest::newRow("half an id") << QByteArray(24, 'e') << 0600 << false;
        QTest::newRow("capitals") << QByteArray(48, 'F') << 0600 << false;
        QTest::newRow("a folder") << QByteArray("<folder>") << 0700 << false;
    }
    void whatIsNoIdIsLeftAlone()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(bool, taken);
        const QString path = idFile(folder());
        if (content == "<folder>")
            QVERIFY(QDir().mkdir(path));
        else
            QVERIFY(TestSupport::writeFile(path, content));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        QString error;
        const QByteArray id = KxClientIdentity::loadOrCreate(folder(), &error);
        if (taken) {
            QCOMPARE(id, content.trimmed());
            QCOMPARE(modeOf(path), 0600);
        } else {
            QCOMPARE(id, QByteArray());
            QVERIFY(!error.isEmpty());
            QVERIFY2(!error.contains(QString::fromLatin1(content.trimmed())) || content.isEmpty(),
                qPrintable(error));
            QCOMPARE(modeOf(path), mode);
            if (content != "<folder>")
                QCOMPARE(TestSupport::readFile(path), content);
        }
    }

    // A folder others may write is not trusted with the id, and a missing folder has none.
    void aFolderOfOthersHasNoId()
    {
        QVERIFY(QFile::setPermissions(folder(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther | QFile::ExeOther));
        QString error;
        QCOMPARE(KxClientIdentity::loadOrCreate(folder(), &error), QByteArray());
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFileInfo::exists(idFile(folder())));
        QCOMPARE(KxClientIdentity::loadOrCreate(m_dir->path() + "/missing", &error), QByteArray());
        QVERIFY(!error.isEmpty());
    }

    // A file a run killed before it linked its id into place is removed once it is old, and the id
    // is made all the same.
    void aKilledRunsLeftoverGoes()
    {
        const QString leftover = folder() + "/.clientId-1234.pending";
        QVERIFY(TestSupport::writeFile(leftover, QByteArray(48, 'a') + '\n'));
        QFile file(leftover);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
        file.close();
        const QByteArray id = KxClientIdentity::loadOrCreate(folder());
        QVERIFY(KxClientIdentity::isIdForm(id));
        QVERIFY(id != QByteArray(48, 'a'));
        QVERIFY(!QFileInfo::exists(leftover));
    }
};

// The child of aNewProcessReadsTheSameId prints the id it reads instead of running the tests.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString childFolder = QString::fromLocal8Bit(qgetenv("KXCLIENTIDENTITY_CHILD"));
    if (!childFolder.isEmpty()) {
        const QByteArray id = KxClientIdentity::loadOrCreate(childFolder);
        QTextStream(stdout) << "child id " << id << Qt::endl;
        return KxClientIdentity::isIdForm(id) ? 0 : 1;
    }
    TestKxClientIdentity test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_kxclientidentity.moc"
