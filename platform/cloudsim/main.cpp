#include "platform/cloudsim/accounts.h"
#include "platform/cloudsim/accountseed.h"
#include "platform/cloudsim/cloudsim.h"
#include "platform/cloudsim/messageanswers.h"
#include "platform/savefile/savefile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTextStream>

#include <sys/stat.h>

namespace {

// The store holds uploaded files, pending codes, password hashes and mobile numbers: its folder,
// when the emulator makes it, is its owner's alone, and so is the store itself (SQLite gives its
// journals the store's own permissions). False when the folder cannot be made.
bool keepStorePrivate(const QString& store)
{
    const QFileInfo info(store);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    // A store (or a journal left by a crash) made before, with wider permissions, is narrowed.
    for (const char* suffix : { "", "-journal", "-wal", "-shm" }) {
        const QString file = store + QLatin1String(suffix);
        if (QFileInfo::exists(file))
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return true;
}

// Applies --add-account: the password is the first line of standard input. The exit code.
int addAccountFromInput(cloudsim::CloudSim& sim, const QString& name)
{
    QTextStream in(stdin);
    const QString password = in.readLine();
    if (password.isEmpty()) {
        QTextStream(stderr) << "cloudsim: no password on standard input\n";
        return 2;
    }
    cloudsim::NewAccount account;
    account.name = name;
    account.password = password;
    account.realName = name;
    const int id = cloudsim::addAccount(sim, account);
    if (id == 0) {
        QTextStream(stderr) << "cloudsim: account \"" << name << "\" cannot be made (the name is taken?)\n";
        return 1;
    }
    QTextStream(stdout) << "cloudsim: account \"" << name << "\" made with id " << id << '\n';
    return 0;
}

// Applies --seed FILE. The exit code.
int seedFromFile(cloudsim::CloudSim& sim, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "cloudsim: cannot read " << path << '\n';
        return 1;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    QString error = parseError.errorString();
    if (parseError.error != QJsonParseError::NoError || !document.isObject()
        || !cloudsim::seedAccounts(sim, document.object(), &error)) {
        QTextStream(stderr) << "cloudsim: " << path << ": " << error << " (nothing was stored)\n";
        return 1;
    }
    QTextStream(stdout) << "cloudsim: seeded from " << path << '\n';
    return 0;
}

// Applies --school FILE on a store without accounts: makes the school, keeps its names and
// passwords in FILE (readable by its owner alone) and prints them this once. False when the school
// cannot be made.
bool makeSchool(cloudsim::CloudSim& sim, const QString& path)
{
    if (cloudsim::accountCount(sim) != 0) {
        if (QFileInfo::exists(path))
            QTextStream(stdout) << "cloudsim: the school's accounts are listed in " << path << '\n';
        return true;
    }
    // Opened first, so that a file that cannot be written stops before any account exists.
    savefile::SaveFile file(path);
    if (!file.open(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        QTextStream(stderr) << "cloudsim: cannot write " << path << '\n';
        return false;
    }
    const QVector<cloudsim::SchoolAccount> teachers = cloudsim::createSchool(sim);
    if (teachers.isEmpty()) {
        QTextStream(stderr) << "cloudsim: the school cannot be stored\n";
        return false;
    }
    QString listing;
    for (const cloudsim::SchoolAccount& t : teachers)
        listing
            += t.name + QLatin1Char('\t') + t.password + QLatin1Char('\t') + t.realName + QLatin1Char('\n');
    const bool kept = file.write(listing.toUtf8()) && file.commit();
    QTextStream out(stdout);
    out << "cloudsim: a new school was made. Sign in with one of its teachers (account, password, name):\n";
    for (const cloudsim::SchoolAccount& t : teachers)
        out << "  " << t.name << "  " << t.password << "  " << t.realName << '\n';
    if (kept)
        out << "cloudsim: they are kept in " << QFileInfo(path).absoluteFilePath()
            << ", readable by you alone.\n";
    else
        out << "cloudsim: they could not be kept in " << path << "; note them now.\n";
    out.flush();
    return true;
}

// Applies --post-message ACCOUNT TITLE TEXT: puts one message into the account's messages and
// prints its guid. ACCOUNT is an account id or an account's name. The exit code.
int postMessage(cloudsim::CloudSim& sim, const QStringList& args)
{
    if (args.size() != 3) {
        QTextStream(stderr) << "cloudsim: --post-message takes ACCOUNT TITLE TEXT\n";
        return 2;
    }
    bool isId = false;
    const int id = args.at(0).toInt(&isId);
    const int accountId = isId ? id : cloudsim::accountIdOf(sim, args.at(0));
    if (accountId <= 0) {
        QTextStream(stderr) << "cloudsim: no account \"" << args.at(0) << "\"\n";
        return 2;
    }
    cloudsim::NewMessage message;
    message.accountId = accountId;
    message.title = args.at(1);
    message.contents = args.at(2);
    const QUuid guid = cloudsim::postMessage(sim, message);
    if (guid.isNull()) {
        QTextStream(stderr) << "cloudsim: the message cannot be stored\n";
        return 1;
    }
    QTextStream(stdout) << guid.toString() << '\n';
    return 0;
}

} // namespace

// The emulator as a program: serves the cloud on 127.0.0.1 until it is terminated, or changes its
// store's accounts or messages and leaves.
int main(int argc, char* argv[])
{
    // Everything the emulator writes (store, journals, port file, lists) is its owner's alone.
    umask(077);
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
    const QCommandLineOption certificateFileOption(QStringLiteral("certificate-file"),
        QStringLiteral("Write the certificate the emulator presents (PEM) to this file once listening, "
                       "before the port file."),
        QStringLiteral("file"));
    const QCommandLineOption addAccountOption(QStringLiteral("add-account"),
        QStringLiteral(
            "Make the account in the store (password: the first line of standard input) and leave."),
        QStringLiteral("name"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
        QStringLiteral(
            "Load organisations, groups and accounts from the JSON file into the store and leave."),
        QStringLiteral("file"));
    const QCommandLineOption schoolOption(QStringLiteral("school"),
        QStringLiteral(
            "On a store without accounts, make a small school and keep its passwords in the file."),
        QStringLiteral("file"));
    const QCommandLineOption postMessageOption(QStringLiteral("post-message"),
        QStringLiteral(
            "Put the message TITLE TEXT into the messages of ACCOUNT (an id or a name) and leave."));
    const QCommandLineOption requestLogOption(QStringLiteral("request-log"),
        QStringLiteral("Append the family and operation of every request to this file, one a line."),
        QStringLiteral("file"));
    parser.addOptions({ portOption, storeOption, portFileOption, certificateFileOption, addAccountOption,
        seedOption, schoolOption, postMessageOption, requestLogOption });
    parser.addPositionalArgument(
        QStringLiteral("ACCOUNT TITLE TEXT"), QStringLiteral("The message, with --post-message."));
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        QTextStream(stderr) << "cloudsim: bad port " << parser.value(portOption) << '\n';
        return 2;
    }
    if (parser.isSet(storeOption) && !keepStorePrivate(parser.value(storeOption))) {
        QTextStream(stderr) << "cloudsim: cannot make the folder of " << parser.value(storeOption) << '\n';
        return 1;
    }
    cloudsim::CloudSim sim(parser.value(storeOption));
    if (parser.isSet(postMessageOption)) {
        if (!parser.isSet(storeOption)) {
            QTextStream(stderr) << "cloudsim: --post-message changes a store: give --store\n";
            return 2;
        }
        return postMessage(sim, parser.positionalArguments());
    }
    if (parser.isSet(addAccountOption) || parser.isSet(seedOption)) {
        if (!parser.isSet(storeOption)) {
            QTextStream(stderr) << "cloudsim: --add-account and --seed change a store: give --store\n";
            return 2;
        }
        if (parser.isSet(seedOption)) {
            const int rc = seedFromFile(sim, parser.value(seedOption));
            if (rc != 0 || !parser.isSet(addAccountOption))
                return rc;
        }
        return addAccountFromInput(sim, parser.value(addAccountOption));
    }
    if (parser.isSet(schoolOption) && !makeSchool(sim, parser.value(schoolOption)))
        return 1;
    // The program serves for as long as it runs: a log of every request would only grow.
    sim.setRequestLog(false);
    if (!sim.listen(quint16(port))) {
        QTextStream(stderr) << "cloudsim: cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    // What a client is to trust: the certificate alone, public; the key stays in the state folder.
    if (parser.isSet(certificateFileOption)
        && !savefile::SaveFile::save(parser.value(certificateFileOption), sim.certificate().toPem(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        QTextStream(stderr) << "cloudsim: cannot write " << parser.value(certificateFileOption) << '\n';
        return 1;
    }
    if (parser.isSet(portFileOption)) {
        if (!savefile::SaveFile::save(parser.value(portFileOption), QByteArray::number(sim.port()) + '\n',
                QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            QTextStream(stderr) << "cloudsim: cannot write " << parser.value(portFileOption) << '\n';
            return 1;
        }
    }
    // Names only: the inputs carry password digests and codes, the headers the sessions' tokens.
    QFile requestLog(parser.value(requestLogOption));
    if (parser.isSet(requestLogOption)) {
        if (!requestLog.open(QIODevice::WriteOnly | QIODevice::Append)
            || !requestLog.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            QTextStream(stderr) << "cloudsim: cannot write " << requestLog.fileName() << '\n';
            return 1;
        }
        QObject::connect(&sim, &cloudsim::CloudSim::requestReceived, &requestLog,
            [&requestLog](const cloudsim::Request& request) {
                requestLog.write(
                    (request.family + QLatin1Char('/') + request.operation + QLatin1Char('\n')).toUtf8());
                requestLog.flush();
            });
    }
    QTextStream(stdout) << "cloudsim listening on " << sim.address() << Qt::endl;
    // Terminated by a signal: every change of the store is committed when its answer is sent.
    return app.exec();
}
