// Locations: a checked copy of a file or directory name.
#include <sys/stat.h>

#include <cstring>

#include "lo.h"

extern "C" STATUS LOfroms(int32_t kind, const char *text, LOCATION *loc)
{
    if (!loc) return E_LO_BAD_NAME;
    loc->lo_kind = 0;
    loc->lo_path[0] = '\0';
    if (!text || !*text) return E_LO_BAD_NAME;
    if (kind <= 0 || (kind & ~(LO_FILENAME | LO_PATH))) return E_LO_BAD_NAME;
    size_t n = std::strlen(text);
    if (n >= sizeof loc->lo_path) return E_LO_BAD_NAME;
    std::memcpy(loc->lo_path, text, n + 1);
    loc->lo_kind = kind;
    return OK;
}

extern "C" STATUS LOexist(const LOCATION *loc)
{
    if (!loc || !loc->lo_kind || !loc->lo_path[0]) return E_LO_BAD_NAME;
    struct stat st;
    if (stat(loc->lo_path, &st) != 0) return E_LO_NO_SUCH;
    if (loc->lo_kind == LO_PATH && !S_ISDIR(st.st_mode)) return E_LO_NO_SUCH;
    return OK;
}
