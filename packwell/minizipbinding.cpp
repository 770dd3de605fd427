#include "packwell/minizipbinding.h"

#include <quazip/quazip.h>

#include <dlfcn.h>

namespace {

// The minizip functions QuaZip reaches while it zips and unzips.
constexpr const char* kCalledNames[]
    = { "zipOpen3", "zipOpenNewFileInZip4_64", "zipWriteInFileInZip", "zipClose", "unzOpen2_64",
          "unzGetCurrentFileInfo64", "unzOpenCurrentFile3", "unzReadCurrentFile", "unzClose" };

bool lookUp()
{
    // The library that holds QuaZip, found through one of its plain functions.
    Dl_info quazip {};
    if (::dladdr(reinterpret_cast<void*>(&QuaZip::getDefaultOsCode), &quazip) == 0 || !quazip.dli_fname)
        return true; // no library of QuaZip's own to compare with
    void* own = ::dlopen(quazip.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!own)
        return true;
    bool intact = true;
    for (const char* name : kCalledNames) {
        // QuaZip's call goes to the first definition in the process's global scope, when there is
        // one there; its own copy is what a lookup starting at QuaZip finds.
        void* const global = ::dlsym(RTLD_DEFAULT, name);
        void* const mine = ::dlsym(own, name);
        if (global && mine && global != mine)
            intact = false;
    }
    ::dlclose(own);
    return intact;
}

} // namespace

bool MinizipBinding::quazipCallsItsOwn()
{
    static const bool intact = lookUp();
    return intact;
}
