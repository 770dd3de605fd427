#include "app/kxlogwriter.h"

#include "app/kxdirhelper.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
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
    const QString line = QStringLiteral("<%1> %2")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd hh:mm:ss.zzz")))
                             .arg(text);
    QTextStream stream(&m_file);
    stream.setCodec("UTF-8");
    stream << line << '\n';
    stream.flush();
    m_file.flush();
}
