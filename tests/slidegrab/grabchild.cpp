// Runs one SlideGrab call in a process of its own, so that a test can kill the caller
// mid-conversion. Arguments: organisation name, application name (which choose the settings and
// the kept profile), presentation, pictures folder. Exits with the call's result.
#include "slidegrab/slidegrab.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    QCoreApplication::setOrganizationName(QString::fromLocal8Bit(argv[1]));
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[2]));
    return SlideGrab(argv[3], argv[4]) == 0 ? 0 : 1;
}
