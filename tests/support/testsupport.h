#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace TestSupport {

// Writes bytes to a file, creating its folder; fails the running test when it cannot.
bool writeFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);

// The folder of the built program and its shipped files (config.xml, reporthtml/, plug-ins).
QString shippedAppDir();
// The source tree.
QString sourceDir();

// Records every warning and critical message while it lives and passes each on to the handler
// that was installed before it (so QTest::ignoreMessage keeps working). A fixture checks
// messages() in cleanup() to turn unexpected warnings into failures.
class WarningRecorder {
public:
    WarningRecorder();
    ~WarningRecorder();
    QStringList messages() const;
    void clear();

    WarningRecorder(const WarningRecorder&) = delete;
    WarningRecorder& operator=(const WarningRecorder&) = delete;

private:
    QtMessageHandler m_previous;
};

} // namespace TestSupport
