// Locations: a checked copy of a file or directory name.
#include <sys/stat.h>

#include <cstring>

#include "lo.h"

extern "C" STATUS LOfroms(int32_t kind, const char *text, LOCATION *loc)
{
    if (!loc) return E_LO_BAD_NAME;
    // loc is emptied before any check. A failed call therefore leaves a location that LOexist and
    // LOdetail reject.
    loc->lo_kind = 0;
    loc->lo_path[0] = '\0';
    if (!text || !*text) return E_LO_BAD_NAME;
    // kind must be non-zero and may contain only the LO_FILENAME and LO_PATH bits.
    if (kind <= 0 || (kind & ~(LO_FILENAME | LO_PATH))) return E_LO_BAD_NAME;
    size_t n = std::strlen(text);
    // A name that would need all of lo_path plus its terminator is rejected, not cut short.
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
    // Only a kind of exactly LO_PATH demands a directory. A kind that includes LO_FILENAME accepts
    // any object that stat finds.
    if (loc->lo_kind == LO_PATH && !S_ISDIR(st.st_mode)) return E_LO_NO_SUCH;
    return OK;
}

extern "C" STATUS LOdetail(const LOCATION *loc, char *dev, char *path, char *prefix, char *suffix,
                           char *version)
{
    if (!loc || !loc->lo_kind || !loc->lo_path[0]) return E_LO_BAD_NAME;
    const size_t n = strnlen(loc->lo_path, sizeof loc->lo_path);
    if (n >= sizeof loc->lo_path) return E_LO_BAD_NAME;
    auto put = [](char *out, const char *from, size_t len) {
        if (!out) return;
        std::memcpy(out, from, len);
        out[len] = '\0';
    };
    // dev and version are always returned empty. Any output passed as null is skipped by put.
    put(dev, "", 0);
    put(version, "", 0);
    const char *text = loc->lo_path;
    if (!(loc->lo_kind & LO_FILENAME)) {
        put(path, text, n);
        put(prefix, "", 0);
        put(suffix, "", 0);
        return OK;
    }
    const char *slash = static_cast<const char *>(memrchr(text, '/', n));
    const char *name = slash ? slash + 1 : text;
    // path is the text before the last slash, "/" for a name directly under the root, or empty
    // when there is no slash. For example, "/tmp/a.b.c" gives path "/tmp", prefix "a.b" and suffix
    // "c".
    put(path, text, slash ? (slash == text ? 1 : static_cast<size_t>(slash - text)) : 0);
    const size_t name_len = n - static_cast<size_t>(name - text);
    const char *dot = static_cast<const char *>(memrchr(name, '.', name_len));
    // A dot that starts the name belongs to the prefix. So ".profile" gives prefix ".profile" and
    // an empty suffix.
    if (dot && dot != name) {
        put(prefix, name, static_cast<size_t>(dot - name));
        put(suffix, dot + 1, name_len - static_cast<size_t>(dot - name) - 1);
    } else {
        put(prefix, name, name_len);
        put(suffix, "", 0);
    }
    return OK;
}
