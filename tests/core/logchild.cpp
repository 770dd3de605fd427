// A run of the program's frame that writes as many log lines as its one argument says.
#include "core/kxlogwriter.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    for (int i = 0; i < lines; ++i)
        KxLogWriter::instance().write(QStringLiteral("main, line %1").arg(i));
    return 0;
}
