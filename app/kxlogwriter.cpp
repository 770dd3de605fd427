#include "app/kxlogwriter.h"

#include "app/kxdirhelper.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

KxLogWriter& KxLogWriter::instance()
{
    static KxLogWriter writer;
    return writer;
}

KxLogWriter::KxLogWriter()
{
    const QString sep = QDir::separator();
    const QString folder = QDir::toNativeSeparators(KxDirHelper::dataDir()) + sep + QStringLiteral("log") + sep
        + QStringLiteral("main");
    QDir().mkpath(folder);

    // "main.log" made unique for the run: main{uuid}.log
    QString name = QStringLiteral("main.log");
    const QString suffix = QFileInfo(name).suffix();
    name.remove(QLatin1Char('.') + suffix);
    name += QUuid::createUuid().toString() + QLatin1Char('.') + suffix;

    m_file.setFileName(folder + sep + name);
    // A log that cannot be opened loses its lines silently; the program goes on.
    m_file.open(QIODevice::WriteOnly | QIODevice::Text);
}

void KxLogWriter::write(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    // Formatting the local time and setting up a text stream cost several times the write itself;
    // lines written within the same millisecond share one time stamp text.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now != m_stampMs || m_stamp.isEmpty()) {
        m_stampMs = now;
        m_stamp = QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyyMMdd hh:mm:ss.zzz"));
    }
    const QString line = QStringLiteral("<%1> %2\n").arg(m_stamp, text);
    m_file.write(line.toUtf8());
    m_file.flush();
}
