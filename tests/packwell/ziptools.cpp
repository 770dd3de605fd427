#include "packwell/ziptools.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextCodec>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace ZipTools {

ProcessResult run(const QString& program, const QStringList& args, const QString& workDir)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, args);
    ProcessResult result;
    if (!process.waitForStarted(10000))
        return result;
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QStringList entryNames(const QString& archive)
{
    const ProcessResult r = run(QStringLiteral("unzip"), { QStringLiteral("-Z1"), archive });
    if (r.exitCode != 0)
        return {};
    return QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList pythonEntryNames(const QString& archive)
{
    const ProcessResult r = run(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral(
                "import sys, zipfile\n"
                "sys.stdout.buffer.write('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()).encode())"),
            archive });
    if (r.exitCode != 0)
        return {};
    return QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QMap<QString, QString> entryMethods(const QString& archive)
{
    QMap<QString, QString> methods;
    const ProcessResult r = run(QStringLiteral("unzip"), { QStringLiteral("-Zs"), archive });
    // "-rw-r--r--  3.0 unx        3 tx defN 26-Dec-15 19:25 spec.json"
    for (const QString& line : QString::fromUtf8(r.out).split(QLatin1Char('\n'))) {
        const QStringList cols = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (cols.size() >= 9 && cols.at(2).size() == 3 && cols.at(0).size() == 10)
            methods.insert(cols.mid(8).join(QLatin1Char(' ')), cols.at(5));
    }
    return methods;
}

bool infoUnzip(const QString& archive, const QString& destination, const QString& password)
{
    QStringList args { QStringLiteral("-q"), QStringLiteral("-o") };
    if (!password.isEmpty())
        args << QStringLiteral("-P") << password;
    args << archive << QStringLiteral("-d") << destination;
    return run(QStringLiteral("unzip"), args).exitCode == 0;
}

QMap<QString, QByteArray> tree(const QString& root)
{
    QMap<QString, QByteArray> entries;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = base.relativeFilePath(path);
        if (info.isSymLink()) {
            entries.insert(rel, "->" + info.symLinkTarget().toUtf8());
        } else if (info.isDir()) {
            entries.insert(rel + QLatin1Char('/'), {});
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            entries.insert(rel, file.readAll());
        }
    }
    return entries;
}

bool writeRawArchive(const QString& archive, const QVector<Entry>& entries, const QString& codec)
{
    QuaZip zip(archive);
    if (!codec.isEmpty())
        zip.setFileNameCodec(codec.toUtf8().constData());
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const Entry& entry : entries) {
        QuaZipFile file(&zip);
        const bool folder = entry.first.endsWith(QLatin1Char('/'));
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first), nullptr, 0, folder ? 0 : Z_DEFLATED))
            return false;
        if (!entry.second.isEmpty() && file.write(entry.second) != entry.second.size())
            return false;
        file.close();
        if (file.getZipError() != UNZ_OK)
            return false;
    }
    zip.close();
    return zip.getZipError() == UNZ_OK;
}

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(int((size + 3) / 4 * 4), Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    bytes.truncate(int(size));
    return bytes;
}

} // namespace ZipTools
