#pragma once

#include "platform/refcount/refcounted.h"

namespace velmora {
using refcount::Reference;
using refcount::ReferenceInterface;
using refcount::SharedPointer;
} // namespace velmora
