// The second device of the tests of two devices: its own data folder (given by the caller's
// environment), signed in to the caller's emulator account with a session of its own (the
// authorisation value in VELMORA_TEST_AUTHORIZATION). It takes one command a line on its standard
// input and answers each with its lines and a line ".":
//   sync                      runs the template updater once        -> "ok" or "failed"
//   add TYPE NAME             adds a template                       -> its id
//   save TYPE ID NAME         renames the listed template and saves -> state, words, id now (tabs)
//   delete TYPE ID            deletes the listed template           -> state, words (tabs)
//   list TYPE                 the listed templates                  -> "<id>\t<name>\t<note>" each

#include "templatedevicesteps.h"

#include "platform/cirrolink/client.h"

#include <QCoreApplication>
#include <QTextStream>

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int accountId = TemplateDevice::start(app.arguments());
    if (accountId < 0)
        return -accountId;

    QTextStream out(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
        const QString command = words.value(0);
        const int type = words.value(1).toInt();
        if (command == QLatin1String("sync")) {
            out << (TemplateDevice::sync(accountId) ? "ok" : "failed") << '\n';
        } else if (command == QLatin1String("add")) {
            out << TemplateDevice::add(type, words.mid(2).join(QLatin1Char(' '))).toString() << '\n';
        } else if (command == QLatin1String("save")) {
            const TemplateDevice::Outcome o = TemplateDevice::save(
                type, QUuid::fromString(words.value(2)), words.mid(3).join(QLatin1Char(' ')));
            out << o.state << '\t' << o.message << '\t' << o.id.toString() << '\n';
        } else if (command == QLatin1String("delete")) {
            const TemplateDevice::Outcome o = TemplateDevice::remove(type, QUuid::fromString(words.value(2)));
            out << o.state << '\t' << o.message << '\n';
        } else if (command == QLatin1String("list")) {
            for (const QString& row : TemplateDevice::list(type))
                out << row << '\n';
        }
        out << ".\n";
        out.flush();
    }
    velmora::Fini();
    return 0;
}
