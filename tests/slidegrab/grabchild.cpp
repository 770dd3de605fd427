// Runs one SlideGrab call in a process of its own, so that a test can kill the caller
// mid-conversion, or run it under strace or in a mount namespace of its own. Arguments:
// organisation name, application name (which choose the settings and the kept profile),
// presentation, pictures folder, and optionally "hold": then, after the call, the process waits
// until its standard input ends, with the office it kept still running. Prints the call's result and
// exits with 0 when it succeeded.
#include "slidegrab/slidegrab.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5 && !(argc == 6 && qstrcmp(argv[5], "hold") == 0))
        return 2;
    QCoreApplication::setOrganizationName(QString::fromLocal8Bit(argv[1]));
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[2]));
    const int result = SlideGrab(argv[3], argv[4]);
    std::printf("%d\n", result);
    std::fflush(stdout);
    if (argc == 6)
        while (std::getchar() != EOF) { }
    return result == 0 ? 0 : 1;
}
