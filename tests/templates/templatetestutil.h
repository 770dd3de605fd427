#pragma once

#include "support/testsupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QPointer>
#include <QStringList>

#include <memory>

class QTemporaryDir;

namespace TemplateTest {

inline QByteArray compact(const QJsonDocument& document)
{
    return document.toJson(QJsonDocument::Compact);
}

inline QJsonDocument parse(const QByteArray& text)
{
    return QJsonDocument::fromJson(text);
}

// Runs the deletions that deleteLater scheduled, as the event loop would over a few turns: a deletion
// may schedule more (an item's destructor releasing the items of its model).
inline void runDeferredDeletes()
{
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The lines this process has written to the program's log so far, without their time prefix.
QStringList logLines();

// Prepares what a load test reads at dir/file: "folder" makes a folder there, any other name a file
// holding content, or nothing at all when content is empty. Returns the path.
QString makeInput(const QTemporaryDir& dir, const QString& file, const QByteArray& content);

int countAlive(const QList<QPointer<QObject>>& objects);

// The fixture of the template tests: an unexpected warning fails the test, and the deletions it
// scheduled run before the next one.
class TestCase : public QObject {
    Q_OBJECT
protected:
    // For a test class with an init or cleanup of its own.
    void startTest();
    void finishTest();

private slots:
    // Qt Test runs only private slots.
    void init() { startTest(); }
    void cleanup() { finishTest(); }

private:
    // Made per test: Qt Test installs its own message handler once it runs, after the test object exists.
    std::unique_ptr<TestSupport::WarningRecorder> m_warnings;
};

} // namespace TemplateTest
