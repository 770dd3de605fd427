#pragma once

#include "platform/cirrolink/indicator.h"
#include "storage/kxcloudpagewalk.h"

#include <QDateTime>
#include <QUuid>

// Asks the cloud what became of one template since a version of it, through the account's
// synchronisation pages of the template's kind (types 1, 2 and 3 of KxIndicatorDBHelper;
// KxCloudPageWalk). Used before a save replaces the cloud's template. GUI thread.
class KxTemplateCloudProbe {
public:
    using Walk = KxCloudPageWalk<velmora::SharedPointer<velmora::SyncTemplateInfo>>;
    using Outcome = Walk::Outcome;
    using Handler = Walk::Handler;

    // since: invalid asks for the whole history of the account's templates of that type. An
    // unknown type answers at once, unanswered.
    static void find(int accountId, int type, const QUuid& templateId, const QDateTime& since, Handler done);
};
