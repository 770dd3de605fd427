#include "packwell/ziptools.h"

#include "packwell/zipcipher.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextCodec>
#include <QtEndian>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <zlib.h>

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

QStringList pythonEntryDetails(const QString& archive)
{
    const ProcessResult r = run(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sys, zipfile\n"
                           "z = zipfile.ZipFile(sys.argv[1])\n"
                           "if z.testzip() is not None: sys.exit(1)\n"
                           "for i in sorted(z.infolist(), key=lambda i: i.filename):\n"
                           "    print(i.filename, i.CRC, i.compress_size, i.file_size, i.compress_type,"
                           " i.internal_attr)"),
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

namespace {
    void put16(QByteArray& out, quint16 value)
    {
        char bytes[2];
        qToLittleEndian(value, bytes);
        out.append(bytes, 2);
    }

    void put32(QByteArray& out, quint32 value)
    {
        char bytes[4];
        qToLittleEndian(value, bytes);
        out.append(bytes, 4);
    }

    void put64(QByteArray& out, quint64 value)
    {
        char bytes[8];
        qToLittleEndian(value, bytes);
        out.append(bytes, 8);
    }

    // The size fields and the zip64 extra field that carries sizes too large for them.
    QByteArray sizeFields(quint64 stored, quint64 size, QByteArray& extra)
    {
        QByteArray fields;
        const bool large = stored >= 0xffffffffu || size >= 0xffffffffu;
        put32(fields, large ? 0xffffffffu : quint32(stored));
        put32(fields, large ? 0xffffffffu : quint32(size));
        if (large) {
            put16(extra, 0x0001);
            put16(extra, 16);
            put64(extra, size);
            put64(extra, stored);
        }
        return fields;
    }
} // namespace

QByteArray CraftedArchive::deflated(const QByteArray& content)
{
    z_stream stream {};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(content.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.constData()));
    stream.avail_in = uInt(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

quint32 CraftedArchive::crc(const QByteArray& content)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(content.constData()), uInt(content.size())));
}

QByteArray CraftedArchive::encrypted(const QByteArray& stored, const QByteArray& password, quint32 crc)
{
    QByteArray data = QByteArray("header-seed") + char(crc >> 24) + stored;
    ZipCipher(password).encrypt(data.data(), data.size());
    return data;
}

qint64 CraftedArchive::addLocal(
    const QByteArray& name, int method, const QByteArray& stored, quint32 crc, quint64 size, quint16 flags)
{
    const qint64 offset = m_body.size();
    QByteArray extra;
    const QByteArray sizes = sizeFields(quint64(stored.size()), size, extra);
    put32(m_body, 0x04034b50);
    put16(m_body, 45); // version needed
    put16(m_body, flags);
    put16(m_body, quint16(method));
    put32(m_body, 0x5b7a0000); // 2025-11-26 00:00
    put32(m_body, crc);
    m_body += sizes;
    put16(m_body, quint16(name.size()));
    put16(m_body, quint16(extra.size()));
    m_body += name + extra + stored;
    return offset;
}

void CraftedArchive::addCentral(const QByteArray& name, int method, quint64 storedSize, quint32 crc,
    quint64 size, qint64 offset, quint16 flags)
{
    QByteArray extra;
    const QByteArray sizes = sizeFields(storedSize, size, extra);
    put32(m_directory, 0x02014b50);
    put16(m_directory, 0x031e); // made by: Unix
    put16(m_directory, 45);
    put16(m_directory, flags);
    put16(m_directory, quint16(method));
    put32(m_directory, 0x5b7a0000);
    put32(m_directory, crc);
    m_directory += sizes;
    put16(m_directory, quint16(name.size()));
    put16(m_directory, quint16(extra.size()));
    put16(m_directory, 0); // comment
    put16(m_directory, 0); // disk
    put16(m_directory, 0); // internal attributes
    put32(m_directory, 0100644u << 16);
    put32(m_directory, quint32(offset));
    m_directory += name + extra;
    ++m_entries;
}

void CraftedArchive::addFile(const QByteArray& name, const QByteArray& content, int method, quint16 flags)
{
    const QByteArray stored = method == 8 ? deflated(content) : content;
    const qint64 offset = addLocal(name, method, stored, crc(content), quint64(content.size()), flags);
    addCentral(name, method, quint64(stored.size()), crc(content), quint64(content.size()), offset, flags);
}

bool CraftedArchive::write(const QString& path) const
{
    QByteArray end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, quint16(m_entries));
    put16(end, quint16(m_entries));
    put32(end, quint32(m_directory.size()));
    put32(end, quint32(m_body.size()));
    put16(end, 0);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(m_body + m_directory + end) > 0
        && file.flush();
}

} // namespace ZipTools
