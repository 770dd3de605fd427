#include "platform/cloudsim/cloudsim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>
#include <QTextStream>

// The emulator as a program: serves the cloud on 127.0.0.1 until it is terminated.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cloudsim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback cloud emulator for velmora"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("Port on 127.0.0.1 (0: any free port)."), QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption storeOption(QStringLiteral("store"),
        QStringLiteral("SQLite file of the emulator's state (default: memory)."), QStringLiteral("file"));
    const QCommandLineOption portFileOption(QStringLiteral("port-file"),
        QStringLiteral("Write the port to this file once listening."), QStringLiteral("file"));
    parser.addOptions({ portOption, storeOption, portFileOption });
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        QTextStream(stderr) << "cloudsim: bad port " << parser.value(portOption) << '\n';
        return 2;
    }
    cloudsim::CloudSim sim(parser.value(storeOption));
    if (!sim.listen(quint16(port))) {
        QTextStream(stderr) << "cloudsim: cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    if (parser.isSet(portFileOption)) {
        QSaveFile file(parser.value(portFileOption));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(sim.port()) + '\n') < 0
            || !file.commit()) {
            QTextStream(stderr) << "cloudsim: cannot write " << parser.value(portFileOption) << '\n';
            return 1;
        }
    }
    QTextStream(stdout) << "cloudsim listening on " << sim.address() << Qt::endl;
    // Terminated by a signal: every change of the store is committed when its answer is sent.
    return app.exec();
}
