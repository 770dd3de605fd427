#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTest>

namespace TestSupport {

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning("writeFile: cannot open %s", qPrintable(path));
        return false;
    }
    return file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString shippedAppDir()
{
#ifdef VELMORA_APP_DIR
    return QStringLiteral(VELMORA_APP_DIR);
#else
    return QString::fromLocal8Bit(qgetenv("VELMORA_APP_DIR"));
#endif
}

QString sourceDir()
{
#ifdef VELMORA_SOURCE_DIR
    return QStringLiteral(VELMORA_SOURCE_DIR);
#else
    return QString::fromLocal8Bit(qgetenv("VELMORA_SOURCE_DIR"));
#endif
}

namespace {
QMutex recorderMutex;
QStringList recorded;
QtMessageHandler previousHandler = nullptr;

void recordingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        QMutexLocker lock(&recorderMutex);
        recorded.append(message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

WarningRecorder::WarningRecorder()
    : m_previous(qInstallMessageHandler(recordingHandler))
{
    previousHandler = m_previous;
}

WarningRecorder::~WarningRecorder() { qInstallMessageHandler(m_previous); }

QStringList WarningRecorder::messages() const
{
    QMutexLocker lock(&recorderMutex);
    return recorded;
}

void WarningRecorder::clear()
{
    QMutexLocker lock(&recorderMutex);
    recorded.clear();
}

} // namespace TestSupport
