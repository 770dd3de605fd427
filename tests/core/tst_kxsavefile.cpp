#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Every writer of the program on a really full disk: a tmpfs of its own with 8 KiB left, into
// which a new version larger than that is saved. The write fails, and the old file stays whole.
class TestKxSaveFile : public QObject {
    Q_OBJECT

private slots:
    void aFullDiskKeepsTheOldFile_data();
    void aFullDiskKeepsTheOldFile();
};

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
}

QTEST_GUILESS_MAIN(TestKxSaveFile)
#include "tst_kxsavefile.moc"
