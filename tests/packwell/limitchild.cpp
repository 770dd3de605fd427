// Runs one Packwell call under a file size limit, so that writes fail the way they fail on a
// full disk, or on a really full disk:
//   packwell_limitchild LIMIT_BYTES zip ARCHIVE BASE FILE...
//   packwell_limitchild LIMIT_BYTES unzip ARCHIVE DESTINATION
//   packwell_limitchild fill unzip ARCHIVE DESTINATION
// With "fill", DESTINATION (which must exist) gets a tmpfs of 64 MiB of its own, in a mount
// namespace of this process's own, and once the first chunk was extracted the tmpfs is filled to
// within 4 KiB: the disk fills while the extraction writes (exit 77 when mounting is refused).
//   packwell_limitchild fill zip ARCHIVE BASE FILE...
// does the same with the folder of ARCHIVE (which must exist) while the zip writes, and prints
// after the state what the folder holds then besides the filler ("-" for nothing): only this
// process sees that tmpfs.
// With PACKWELL_CHILD_CHUNK_DELAY_US set, every chunk (every progress signal) waits that many
// microseconds, so that a test can catch the call part way whatever the machine's speed.
// Prints "<result> <state>" and exits 0 when the call ran. Built twice: packwell_limitchild, and
// packwell_minizipchild, which loads the system's minizip before QuaZip.
#include "packwell/packwell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

bool mountSmallFileSystem(const char* folder)
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("tmpfs", folder, "tmpfs", 0, "size=64m") == 0;
}

void fillUpTo4KiB(const QString& folder)
{
    struct statvfs fs { };
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return;
    QFile filler(folder + QStringLiteral("/.filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return;
    const qint64 bytes = qint64(fs.f_bavail) * qint64(fs.f_frsize) - 4096;
    const QByteArray block(1 << 20, 'f');
    for (qint64 left = bytes; left > 0; left -= block.size())
        filler.write(block.constData(), std::min<qint64>(left, block.size()));
    filler.flush();
}

} // namespace

int main(int argc, char** argv)
{
    const bool fill = argc >= 5 && QByteArray(argv[1]) == "fill";
    const bool fillZip = fill && QByteArray(argv[2]) == "zip";
    const QByteArray fillFolder = fillZip
        ? QFile::encodeName(QFileInfo(QFile::decodeName(argv[3])).absolutePath())
        : QByteArray(fill ? argv[4] : "");
    if (fill && !mountSmallFileSystem(fillFolder.constData())) {
        std::perror("packwell_limitchild: no tmpfs of its own");
        return 77;
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    if (!fill) {
        // Past the limit a write returns EFBIG instead of the process being killed.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = args.at(1).toULongLong();
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
    }

    Packwell packwell;
    bool filled = false;
    if (fill) {
        QObject::connect(&packwell, &Packwell::progress, [&](int, qlonglong, qlonglong) {
            if (!filled)
                fillUpTo4KiB(QFile::decodeName(fillFolder));
            filled = true;
        });
    }
    const int delayUs = qEnvironmentVariableIntValue("PACKWELL_CHILD_CHUNK_DELAY_US");
    if (delayUs > 0)
        QObject::connect(
            &packwell, &Packwell::progress, [delayUs](int, qlonglong, qlonglong) { ::usleep(delayUs); });
    bool ok = false;
    if (args.at(2) == QLatin1String("zip"))
        ok = packwell.ZipFiles(args.mid(5), {}, args.at(3), args.at(4), {}, {}, {}, nullptr);
    else if (args.at(2) == QLatin1String("unzip"))
        ok = packwell.UnZipFile(args.at(3), args.at(4), {}, {}, {}, false, nullptr);
    else
        return 2;
    if (fillZip) {
        QStringList left = QDir(QFile::decodeName(fillFolder))
                               .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.removeAll(QStringLiteral(".filler"));
        std::printf("%d %d %s\n", ok ? 1 : 0, int(packwell.GetZIPState()),
            left.isEmpty() ? "-" : qPrintable(left.join(QLatin1Char(','))));
        return 0;
    }
    std::printf("%d %d\n", ok ? 1 : 0, int(packwell.GetZIPState()));
    return 0;
}
