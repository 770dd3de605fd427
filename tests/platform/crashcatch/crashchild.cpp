#include "platform/crashcatch/exceptionhandler.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

// Installs the handler on the folder in argv[1] and ends the way argv[2] says.
namespace {
volatile int* nowhere = nullptr;
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int recurse(int depth)
{
    volatile char pad[1024];
    pad[0] = char(depth);
    return recurse(depth + 1) + pad[0];
}

// A real invalid read. The undefined-behaviour checker of a sanitized build would stop the
// process at the null pointer before the fault reaches the handler under test.
__attribute__((no_sanitize("undefined"))) int readNowhere()
{
    return *nowhere;
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    static crashcatch::ExceptionHandler handler(argv[1]);
    if (!handler.installed())
        return 3;
    const char* how = argv[2];
    if (!std::strcmp(how, "segv"))
        return readNowhere();
    if (!std::strcmp(how, "abort"))
        std::abort();
    if (!std::strcmp(how, "throw"))
        throw std::runtime_error("lesson archive missing");
    if (!std::strcmp(how, "overflow"))
        return recurse(0);
    if (!std::strcmp(how, "kill"))
        std::raise(SIGBUS);
    return 0;
}
