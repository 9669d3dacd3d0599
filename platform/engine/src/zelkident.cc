// Engine identifiers: a name in double quotes, each double quote inside it
// doubled ("my ""col""").

#include "zelkload.h"

extern "C" int zelkload_escape_id(const char *name, size_t size, char *out)
{
    if (out != nullptr && size > 0) out[0] = '\0';
    if (name == nullptr || out == nullptr) return -1;
    size_t need = 2;  // the two quotes
    for (const char *p = name; *p != '\0'; ++p) need += *p == '"' ? 2 : 1;
    if (need + 1 > size || need > 0x7fffffff) return -1;
    char *w = out;
    *w++ = '"';
    for (const char *p = name; *p != '\0'; ++p) {
        if (*p == '"') *w++ = '"';
        *w++ = *p;
    }
    *w++ = '"';
    *w = '\0';
    return static_cast<int>(need);
}
