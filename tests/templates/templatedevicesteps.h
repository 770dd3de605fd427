#pragma once

// The steps one device takes on its templates in the tests of two devices: the same for this test
// process and for the second device (velmora_templatedevice, a process with its own home).

#include <QString>
#include <QStringList>
#include <QUuid>

class KxTemplateStoreModel;

namespace TemplateDevice {

// A second device's start from its arguments (appDir port accountId) and environment
// (VELMORA_TEST_CERTIFICATE, VELMORA_TEST_AUTHORIZATION): the account id, or a negative exit code.
int start(const QStringList& args);
// The store of a type code (1 evaluation sets, 2 seating charts, 3 activity sets).
KxTemplateStoreModel* storeOf(int type);
// Runs the account's template updater once and refills the three stores; false when it did not end.
bool sync(int accountId);
// Adds a template of that name through the store; its id, or null when the add failed.
QUuid add(int type, const QString& name);
// What a step ended with: the busy state, its words and the id the edited template has now.
struct Outcome {
    QString state;
    QString message;
    QUuid id;
};
// Renames the listed template and saves it (the name stands for the teacher's edit).
Outcome save(int type, const QUuid& id, const QString& name);
Outcome remove(int type, const QUuid& id);
// The listed templates of the type: "<id>\t<name>\t<cloudNote>", sorted by name and note.
QStringList list(int type);

} // namespace TemplateDevice
