#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace cloudsim {
class CloudSim;

// The system messages the emulator keeps per account (family "message"): each with its title, text,
// type, the resource it is about, the account that caused it, the account's flag, its update time
// and whether it is still available. An account deletes (withdraws) its own messages and flags them;
// both changes come back in its message synchronisation pages ("syncdata/LoadMessageListByAccount",
// the same windows and pages as the template pages), a withdrawn message as unavailable. Update
// times are milliseconds since the epoch and strictly increase.

struct NewMessage {
    int accountId = 0; // the account that receives it
    QString title;
    QString contents;
    int type = 0;
    int category = 0; // the category of the resource the message is about
    QUuid resourceGuid; // null: about no resource
    int createAccountId = 0; // 0: from the service itself
    QDateTime updateTime; // invalid: the emulator's next time
};

// Puts a message into the account's messages; its new guid, null when the store failed.
QUuid postMessage(CloudSim& sim, const NewMessage& message);

// For tests: what the emulator keeps of a message.
struct StoredMessage {
    bool found = false;
    int accountId = 0;
    bool available = false;
    bool isFlag = false;
};
StoredMessage storedMessage(CloudSim& sim, const QUuid& guid);

} // namespace cloudsim
