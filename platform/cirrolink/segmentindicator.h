#pragma once

#include "platform/cirrolink/indicator.h"

// The segment indicator set of the signed-in account (the caller's authorisation names it).
namespace velmora::segmentindicator {

inline void GetDefault(QSharedPointer<bool> alive, Callback<InvokeResultOfClientSegmentIndicatorInfo> done)
{
    invoke("segmentindicator", "GetDefault", alive, {}, std::move(done));
}

} // namespace velmora::segmentindicator
