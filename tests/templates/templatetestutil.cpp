/*
 * Prepares input files for the template tests, reads back the program's log and counts objects
 * that are still alive. startTest() and finishTest() enclose a test function, and the recorder
 * that lives between them turns unexpected warnings into failures.
 */
#include "templatetestutil.h"

#include "core/kxdirhelper.h"
#include "support/testsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

QStringList TemplateTest::logLines()
{
    const QDir folder(KxDirHelper::dataDir() + QStringLiteral("/log/main"));
    const QStringList files = folder.entryList({ QStringLiteral("main{*}.log") }, QDir::Files);
    if (files.isEmpty())
        return {};
    const QString text = QString::fromUtf8(TestSupport::readFile(folder.filePath(files.first())));
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // "<00000000 09:05:07.123> text" becomes "text"; a line without such a prefix stays whole.
    static const QRegularExpression prefix(QStringLiteral("^<\\d{8} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}> "));
    for (QString& line : lines)
        line.remove(prefix);
    return lines;
}

QString TemplateTest::makeInput(const QTemporaryDir& dir, const QString& file, const QByteArray& content)
{
    const QString path = dir.filePath(file);
    if (file == QLatin1String("folder"))
        QDir().mkpath(path);
    else if (!content.isEmpty())
        TestSupport::writeFile(path, content);
    return path;
}

int TemplateTest::countAlive(const QList<QPointer<QObject>>& objects)
{
    return int(std::count_if(
        objects.begin(), objects.end(), [](const QPointer<QObject>& p) { return !p.isNull(); }));
}

void TemplateTest::TestCase::startTest()
{
    m_warnings = std::make_unique<TestSupport::WarningRecorder>();
    m_warnings->clear();
}

void TemplateTest::TestCase::finishTest()
{
    // Runs while the recorder still lives, so warnings from destructors count too.
    runDeferredDeletes();
    const QStringList messages = m_warnings ? m_warnings->messages() : QStringList();
    // Released before the comparison, because a failing QCOMPARE returns from the function.
    m_warnings.reset();
    QCOMPARE(messages, QStringList());
}
