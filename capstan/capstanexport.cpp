#include "capstan/capstan.h"
#include "capstan/capstan_implement.h"
#include "capstan/capstanresult.h"
#include "capstan/mp4remuxer.h"
#include "capstan/systemclocksource.h"

#include <new>

extern "C" CAPSTAN_EXPORT Windlass::Capstan* CreateCapstan()
{
    // FFmpeg 5 registers its formats and codecs by itself; nothing to do on the first call.
    try {
        return new Windlass::capstan_implement(Windlass::SystemClockSource::instance());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

extern "C" CAPSTAN_EXPORT int CapstanRemuxToPlain(const char* fromFile, const char* toFile)
{
    if (!fromFile || !toFile)
        return Windlass::kCapstanBadArgument;
    try {
        return Windlass::Mp4Remuxer::toPlain(fromFile, toFile);
    } catch (const std::bad_alloc&) {
        return Windlass::kCapstanOutOfMemory;
    }
}
