#pragma once

// The web-API client: set-up (Init, SetAppToken, SetAuthorization, Fini), the call shape, the
// result types and the item base. The operations and value types of each family live in the
// family's own header (platform/cirrolink/<family>.h); include the ones you call.
#include "platform/cirrolink/client.h"
#include "platform/cirrolink/invokeresult.h"
#include "platform/cirrolink/item.h"
