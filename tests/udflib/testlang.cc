// A function-language library for the framework tests: loaded, it
// installs the language "testlang" into entry 3 of the program's table.
#include <cstring>

#include "adeexec.h"

namespace {

constexpr uint64_t kStarted = 0x7465737431ULL;

int32_t sess_start(void *block, AdfControlBlock *)
{
    std::memcpy(block, &kStarted, sizeof kStarted);
    return 0;
}

int32_t sess_end(void *, AdfControlBlock *cb)
{
    cb->language_sessions[3] = nullptr;
    return 0;
}

__attribute__((constructor)) void install()
{
    LanguageControlEntry &e = adf_udf_control[3];
    e = LanguageControlEntry{};
    e.name = "testlang";
    e.sess_start = sess_start;
    e.sess_end = sess_end;
    e.sess_size = 40;
    e.arg_collation = -1;
}

}  // namespace
