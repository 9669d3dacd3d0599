// Installation variables: the process environment.
#include <cstdlib>
#include <cstring>

#include "me.h"
#include "nm.h"

extern "C" void NMgtAt(const char *name, char **value)
{
    if (!value) return;
    *value = (name && *name) ? std::getenv(name) : nullptr;
}

extern "C" STATUS NMgtAtCopy(const char *name, char **value)
{
    if (!value) return E_NM_BAD_ARG;
    *value = nullptr;
    char *text = nullptr;
    NMgtAt(name, &text);
    // An unset variable is not an error: OK is returned with *value null.
    if (!text) return OK;
    size_t n = std::strlen(text) + 1;
    STATUS status;
    // The copy comes from QXMEreqmem, so the caller releases it with MEfree, which keeps the
    // live-block count balanced.
    char *copy = static_cast<char *>(QXMEreqmem(0, n, 0, &status));
    if (!copy) return status;
    std::memcpy(copy, text, n);
    *value = copy;
    return OK;
}

extern "C" STATUS NMgtOrvAtCopy(const char *name, char *buffer, size_t size)
{
    if (!buffer || size == 0) return E_NM_BAD_ARG;
    buffer[0] = '\0';
    char *text = nullptr;
    NMgtAt(name, &text);
    // Unlike NMgtAtCopy, a variable set to the empty string counts as not set here.
    if (!text || !*text) return E_NM_NOT_SET;
    size_t n = std::strlen(text);
    // A value too long for the buffer is refused, not cut short, and the buffer is left empty.
    if (n + 1 > size) return E_NM_TOO_LONG;
    std::memcpy(buffer, text, n + 1);
    return OK;
}

extern "C" const char SystemProductName[8] = {'k', 'p', 'l', 'o', 'a', 'd', ' ', ' '};
