/*
 * Checks the log that a failed keyboard start leaves, down to its exact bytes. Before each test
 * the keyboard program is set to a path that leads nowhere and the data folder is removed, so the
 * log files a test finds are its own. The organization and application names decide where
 * QSettings and the data folder lie, so they are set before either is used.
 */
#include "marlet/keyboardfailurelog.h"
#include "marlet/virtualkeyborad.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

// Failed keyboard starts, one log file a day, on a clock the test sets.
class TestKeyboardFailureLog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void oneFilePerDay();
    void unopenableLogLeavesNoTrace();
    void hideWithoutSessionBusDoesNothing();

private:
    static QString folder()
    {
        return QStandardPaths::writableLocation(QStandardPaths::DataLocation)
            + QStringLiteral("/log/virtualkeyborad/");
    }
    QDateTime m_now;
};

void TestKeyboardFailureLog::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("velmora-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_keyboardfailurelog"));
    // The lambda reads m_now at each call, so a test moves the clock just by assigning m_now.
    KeyboardFailureLog::setClockForTesting([this] { return m_now; });
}

void TestKeyboardFailureLog::init()
{
    QSettings().setValue(
        QStringLiteral("marlet/keyboardProgram"), QDir::homePath() + QStringLiteral("/no/onboard"));
    QDir(QStandardPaths::writableLocation(QStandardPaths::DataLocation)).removeRecursively();
}

void TestKeyboardFailureLog::cleanup()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::DataLocation)).removeRecursively();
}

void TestKeyboardFailureLog::oneFilePerDay()
{
    m_now = QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0, 123));
    QCOMPARE(virtualkeyborad::Show(), true);
    m_now = QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59, 999));
    QCOMPARE(virtualkeyborad::Show(), true);
    m_now = QDateTime(QDate(2026, 3, 2), QTime(0, 0, 0, 5));
    QCOMPARE(virtualkeyborad::Show(), true);

    // Three starts give two files: 23:59:59.999 and 00:00:00.005 lie 6 ms apart, but the date in
    // the name differs.
    QCOMPARE(QDir(folder()).entryList(QDir::Files, QDir::Name),
        (QStringList { "2026_03_01_Virtualkeyborad.log", "2026_03_02_Virtualkeyborad.log" }));
    const QByteArray dir = folder().toUtf8();
    // A line is the time with milliseconds, a space, the folder, then "\n\r" in that order; the
    // second start of the day appends to the first.
    QCOMPARE(TestSupport::readFile(folder() + "2026_03_01_Virtualkeyborad.log"),
        "2026_03_01 08:00:00.123 " + dir + "\n\r" + "2026_03_01 23:59:59.999 " + dir + "\n\r");
    QCOMPARE(TestSupport::readFile(folder() + "2026_03_02_Virtualkeyborad.log"),
        "2026_03_02 00:00:00.005 " + dir + "\n\r");
}

void TestKeyboardFailureLog::unopenableLogLeavesNoTrace()
{
    m_now = QDateTime(QDate(2026, 3, 1), QTime(8, 0));
    // The day's file is taken by a folder: the line cannot be written, and nothing else happens.
    QVERIFY(QDir().mkpath(folder() + "2026_03_01_Virtualkeyborad.log"));
    TestSupport::WarningRecorder warnings;
    QCOMPARE(virtualkeyborad::Show(), true);
    // Show returns true even when nothing could be logged, so append is called directly to see the
    // failure.
    QCOMPARE(KeyboardFailureLog::append(), false);
    // QDir::Files leaves out the folder that holds the log's name, so an empty list means no other
    // file was made.
    QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList());
    QCOMPARE(warnings.messages(), QStringList());
}

void TestKeyboardFailureLog::hideWithoutSessionBusDoesNothing()
{
    TestSupport::WarningRecorder warnings;
    QCOMPARE(virtualkeyborad::Hide(), false);
    QCOMPARE(warnings.messages(), QStringList());
}

QTEST_GUILESS_MAIN(TestKeyboardFailureLog)
#include "tst_keyboardfailurelog.moc"
