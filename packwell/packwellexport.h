#pragma once

#include <QtGlobal>

// The library is built with hidden visibility; only what carries this mark is exported.
#if defined(PACKWELL_LIBRARY)
#define PACKWELL_EXPORT Q_DECL_EXPORT
#else
#define PACKWELL_EXPORT Q_DECL_IMPORT
#endif
