// Runs one Packwell call under a file size limit, so that writes fail the way they fail on a
// full disk: packwell_limitchild LIMIT_BYTES zip ARCHIVE BASE FILE...
//                                 packwell_limitchild LIMIT_BYTES unzip ARCHIVE DESTINATION
// Prints "<result> <state>" and exits 0 when the call ran. Built twice: packwell_limitchild, and
// packwell_minizipchild, which loads the system's minizip before QuaZip.
#include "packwell/packwell.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    // Past the limit a write returns EFBIG instead of the process being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = args.at(1).toULongLong();
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;

    Packwell packwell;
    bool ok = false;
    if (args.at(2) == QLatin1String("zip"))
        ok = packwell.ZipFiles(args.mid(5), {}, args.at(3), args.at(4), {}, {}, {}, nullptr);
    else if (args.at(2) == QLatin1String("unzip"))
        ok = packwell.UnZipFile(args.at(3), args.at(4), {}, {}, {}, false, nullptr);
    else
        return 2;
    std::printf("%d %d\n", ok ? 1 : 0, int(packwell.GetZIPState()));
    return 0;
}
