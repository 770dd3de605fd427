#pragma once

#include "platform/cirrolink/indicator.h"

#include <QDateTime>
#include <QUuid>

#include <functional>

// Asks the cloud what became of one template since a version of it, through the account's
// synchronisation pages of the template's kind (types 1, 2 and 3 of KxIndicatorDBHelper): the
// template's last row in the window after `since`, or none when the cloud did not write it since.
// The window is read to its end (at most kMaxPages pages), with the end the first page named, so
// that pages do not shift while they are read. Used before a save replaces the cloud's template.
// GUI thread.
class KxTemplateCloudProbe {
public:
    static constexpr int kPageSize = 1000;
    static constexpr int kMaxPages = 20;

    struct Outcome {
        bool answered = false; // false: the cloud did not answer every page (nothing is known)
        velmora::SharedPointer<velmora::SyncTemplateInfo> item; // null: unchanged since
    };
    using Handler = std::function<void(const Outcome&)>;

    // since: invalid asks for the whole history of the account's templates of that type. An
    // unknown type answers at once, unanswered.
    static void find(int accountId, int type, const QUuid& templateId, const QDateTime& since, Handler done);
};
