// Management objects: the class registry, its client calls and the standard
// get, set and index routines (see mo.h).

#include "mo.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace {

struct Registry {
    std::shared_mutex mtx;
    // The std::less<> comparator lets lookups use a string_view without building a std::string.
    // The map's key order is the order MOgetnext walks the classes.
    std::map<std::string, MoClassEntry, std::less<>> classes;
};

Registry &registry()
{
    static Registry r;
    return r;
}

bool find_class(const char *classid, MoClassEntry *out)
{
    Registry &r = registry();
    // The entry is copied out while the shared lock is held, so the caller keeps a stable copy
    // after the lock is gone, even if the class is deleted.
    std::shared_lock lock(r.mtx);
    auto it = r.classes.find(std::string_view(classid));
    if (it == r.classes.end()) return false;
    *out = it->second;
    return true;
}

// The first class whose id sorts after classid (or the first class when
// classid is empty and first is set).
bool class_after(const std::string &classid, bool first, MoClassEntry *out)
{
    Registry &r = registry();
    std::shared_lock lock(r.mtx);
    // upper_bound gives the first id strictly greater than classid. When first is set, classid is
    // ignored.
    auto it = first ? r.classes.begin() : r.classes.upper_bound(classid);
    if (it == r.classes.end()) return false;
    *out = it->second;
    return true;
}

// A class with no index method uses MOcdata_index: one instance, "0", whose object is mo_cdata.
MO_INDEX_METHOD index_of(const MoClassEntry &c) { return c.mo_index ? c.mo_index : MOcdata_index; }

void *member(void *object, int32_t offset) { return static_cast<char *>(object) + offset; }

template <typename T> T load(const void *p)
{
    // An aligned member is read with a relaxed atomic load, so a concurrent store to it cannot be
    // seen half done. A misaligned one is copied with memcpy, which gives no such guarantee.
    if (reinterpret_cast<uintptr_t>(p) % alignof(T) == 0)
        return __atomic_load_n(static_cast<const T *>(p), __ATOMIC_RELAXED);
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T> void store(void *p, T v)
{
    if (reinterpret_cast<uintptr_t>(p) % alignof(T) == 0)
        __atomic_store_n(static_cast<T *>(p), v, __ATOMIC_RELAXED);
    else
        std::memcpy(p, &v, sizeof v);
}

int32_t read_object(const MoClassEntry &c, void *object, int32_t *buf_len, char *buf)
{
    if (c.mo_get == nullptr) return MO_NO_READ;
    // The getter fills buf within *buf_len. *buf_len then becomes the length of the string found
    // there. The getter's status is returned as is, so a truncated value comes back together with
    // MO_VALUE_TRUNCATED.
    int32_t status = c.mo_get(static_cast<int32_t>(c.mo_offset), c.mo_size, object, *buf_len, buf);
    *buf_len = static_cast<int32_t>(strnlen(buf, static_cast<size_t>(*buf_len)));
    return status;
}

}  // namespace

extern "C" {

int32_t MOclassdef(int32_t nelem, const MoClassEntry *table)
{
    if (table == nullptr || nelem < 0) return MO_BAD_CLASSDEF;
    int32_t n = 0;
    // The table ends at nelem or at the first null classid. Every id is checked before anything is
    // inserted, so one empty id rejects the whole table.
    while (n < nelem && table[n].mo_classid != nullptr) {
        if (table[n].mo_classid[0] == '\0') return MO_BAD_CLASSDEF;
        ++n;
    }
    Registry &r = registry();
    std::unique_lock lock(r.mtx);
    // A class id already registered, or repeated later in the same table, is replaced: the last
    // entry wins. The entry is copied by value.
    for (int32_t i = 0; i < n; ++i) r.classes.insert_or_assign(table[i].mo_classid, table[i]);
    return MO_OK;
}

int32_t MOclassdel(const char *classid)
{
    if (classid == nullptr) return MO_NO_CLASS;
    Registry &r = registry();
    std::unique_lock lock(r.mtx);
    auto it = r.classes.find(std::string_view(classid));
    if (it == r.classes.end()) return MO_NO_CLASS;
    r.classes.erase(it);
    return MO_OK;
}

int32_t MOget(int32_t valid_perms, const char *classid, const char *instance, int32_t *buf_len,
              char *buf, int32_t *perms)
{
    if (classid == nullptr || instance == nullptr || buf_len == nullptr || buf == nullptr ||
        *buf_len < 1)
        return MO_BAD_CLASSDEF;
    MoClassEntry c;
    if (!find_class(classid, &c)) return MO_NO_CLASS;
    // perms is filled in before the read check, so a caller learns the permissions even when the
    // read is refused.
    if (perms) *perms = c.mo_perms;
    // A read needs MO_READ both in the class's permissions and in the caller's valid_perms.
    if ((c.mo_perms & valid_perms & MO_READ) == 0) return MO_NO_READ;
    void *object = nullptr;
    // The index method turns the instance name into an object pointer. Its failure status, such as
    // MO_NO_INSTANCE, is passed back unchanged.
    int32_t status = index_of(c)(MO_GET, c.mo_cdata, 0, instance, &object, nullptr);
    if (status != MO_OK) return status;
    return read_object(c, object, buf_len, buf);
}

int32_t MOgetnext(int32_t valid_perms, int32_t class_len, int32_t instance_len, char *classid,
                  char *instance, int32_t *buf_len, char *buf, int32_t *perms)
{
    if (classid == nullptr || instance == nullptr || buf_len == nullptr || buf == nullptr ||
        *buf_len < 1 || class_len < 1 || instance_len < 1)
        return MO_BAD_CLASSDEF;
    // classid and instance are read and written. On entry they hold the last position returned,
    // within class_len and instance_len bytes, and need not be terminated there. An empty classid
    // starts at the first class.
    std::string current(classid, strnlen(classid, static_cast<size_t>(class_len)));
    std::string after(instance, strnlen(instance, static_cast<size_t>(instance_len)));
    MoClassEntry c;
    bool have = !current.empty() && find_class(current.c_str(), &c);
    if (!have) {
        // Unknown or empty class id: start with the class that sorts next.
        if (!class_after(current, current.empty(), &c)) return MO_NO_NEXT;
        after.clear();
    }
    // next holds instance_len bytes, which is the room the index method is told it has for the
    // next instance name.
    std::string next(static_cast<size_t>(instance_len), '\0');
    for (;;) {
        current = c.mo_classid;
        if ((c.mo_perms & valid_perms & MO_READ) != 0) {
            void *object = nullptr;
            int32_t status = index_of(c)(MO_GETNEXT, c.mo_cdata, instance_len, after.c_str(),
                                         &object, next.data());
            if (status == MO_OK) {
                // If the class id does not fit in class_len, the walk stops with
                // MO_INSTANCE_TRUNCATED and neither caller buffer is written.
                if (current.size() + 1 > static_cast<size_t>(class_len))
                    return MO_INSTANCE_TRUNCATED;
                std::memcpy(classid, current.c_str(), current.size() + 1);
                std::memcpy(instance, next.c_str(), strlen(next.c_str()) + 1);
                if (perms) *perms = c.mo_perms;
                return read_object(c, object, buf_len, buf);
            }
            // MO_NO_INSTANCE means this class is exhausted, so the walk moves to the next class
            // with an empty instance. Any other error ends the walk. Classes the caller may not
            // read are skipped whole.
            if (status != MO_NO_INSTANCE) return status;
        }
        if (!class_after(current, false, &c)) return MO_NO_NEXT;
        after.clear();
    }
}

int32_t MOset(int32_t valid_perms, const char *classid, const char *instance, const char *value)
{
    if (classid == nullptr || instance == nullptr || value == nullptr) return MO_BAD_CLASSDEF;
    MoClassEntry c;
    if (!find_class(classid, &c)) return MO_NO_CLASS;
    // A write needs MO_WRITE both in the class's permissions and in valid_perms, and the class
    // must have a setter.
    if ((c.mo_perms & valid_perms & MO_WRITE) == 0 || c.mo_set == nullptr) return MO_NO_WRITE;
    void *object = nullptr;
    int32_t status = index_of(c)(MO_GET, c.mo_cdata, 0, instance, &object, nullptr);
    if (status != MO_OK) return status;
    return c.mo_set(static_cast<int32_t>(c.mo_offset), c.mo_size, object, value);
}

int32_t MOlongout(int32_t errstat, int64_t val, int32_t dest_len, char *dest)
{
    char text[24];
    // 24 bytes hold any int64_t in decimal (at most 20 characters with the sign) plus the
    // terminator.
    std::snprintf(text, sizeof text, "%" PRId64, val);
    return MOstrout(errstat, text, dest_len, dest);
}

int32_t MOstrout(int32_t errstat, const char *str, int32_t dest_len, char *dest)
{
    if (dest == nullptr || dest_len < 1) return errstat;
    if (str == nullptr) str = "";
    size_t n = strlen(str);
    // When dest is too small, as much as fits is copied and terminated, and the caller's errstat
    // is returned. For example, "12345" into 4 bytes gives "123".
    if (n + 1 > static_cast<size_t>(dest_len)) {
        std::memcpy(dest, str, static_cast<size_t>(dest_len) - 1);
        dest[dest_len - 1] = '\0';
        return errstat;
    }
    std::memcpy(dest, str, n + 1);
    return MO_OK;
}

int32_t MOintget(int32_t offset, int32_t size, void *object, int32_t buf_len, char *buf)
{
    const void *p = member(object, offset);
    int64_t v;
    switch (size) {
        // Size 1 is read as unsigned, 0 to 255; sizes 2, 4 and 8 are signed. MOintset accepts the
        // same ranges.
        case 1: v = load<uint8_t>(p); break;
        case 2: v = load<int16_t>(p); break;
        case 4: v = load<int32_t>(p); break;
        case 8: v = load<int64_t>(p); break;
        default: return MO_BAD_SIZE;
    }
    return MOlongout(MO_VALUE_TRUNCATED, v, buf_len, buf);
}

int32_t MOstrget(int32_t offset, int32_t size, void *object, int32_t buf_len, char *buf)
{
    const char *p = static_cast<const char *>(member(object, offset));
    // The member is a char array of size bytes that need not be terminated, so its length is
    // bounded by size.
    std::string text(p, strnlen(p, static_cast<size_t>(size > 0 ? size : 0)));
    return MOstrout(MO_VALUE_TRUNCATED, text.c_str(), buf_len, buf);
}

int32_t MOstrpget(int32_t offset, int32_t size, void *object, int32_t buf_len, char *buf)
{
    const char *s;
    // The member holds a char pointer, copied byte by byte in case it is misaligned. A positive
    // size bounds the string's length; otherwise the whole string is used.
    std::memcpy(&s, member(object, offset), sizeof s);
    if (s == nullptr) return MOstrout(MO_VALUE_TRUNCATED, "", buf_len, buf);
    std::string text(s, size > 0 ? strnlen(s, static_cast<size_t>(size)) : strlen(s));
    return MOstrout(MO_VALUE_TRUNCATED, text.c_str(), buf_len, buf);
}

int32_t MOpvget(int32_t offset, int32_t /*size*/, void *object, int32_t buf_len, char *buf)
{
    char text[32];
    // This prints the member's address, object plus offset, not a value stored in it.
    std::snprintf(text, sizeof text, "%p", member(object, offset));
    return MOstrout(MO_VALUE_TRUNCATED, text, buf_len, buf);
}

int32_t MOintset(int32_t offset, int32_t size, void *object, const char *value)
{
    if (value == nullptr) return MO_BAD_VALUE;
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(value, &end, 10);
    // The whole text must be one base-10 number. strtoll skips leading white space, only blanks
    // and tabs may follow, and values outside long long fail with ERANGE.
    if (end == value || errno == ERANGE) return MO_BAD_VALUE;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return MO_BAD_VALUE;
    void *p = member(object, offset);
    switch (size) {
        case 1:
            // Every range check comes before the store, so a refused value leaves the member
            // unchanged.
            if (v < 0 || v > UINT8_MAX) return MO_BAD_VALUE;
            store<uint8_t>(p, static_cast<uint8_t>(v));
            break;
        case 2:
            if (v < INT16_MIN || v > INT16_MAX) return MO_BAD_VALUE;
            store<int16_t>(p, static_cast<int16_t>(v));
            break;
        case 4:
            if (v < INT32_MIN || v > INT32_MAX) return MO_BAD_VALUE;
            store<int32_t>(p, static_cast<int32_t>(v));
            break;
        case 8: store<int64_t>(p, static_cast<int64_t>(v)); break;
        default: return MO_BAD_SIZE;
    }
    return MO_OK;
}

// A setter for read-only members: every write is refused.
int32_t MOnoset(int32_t, int32_t, void *, const char *) { return MO_NO_WRITE; }

int32_t MOcdata_index(int32_t msg, void *cdata, int32_t next_len, const char *instance,
                      void **object, char *next_instance)
{
    switch (msg) {
        case MO_GET:
            // MO_GET knows only the instance named "0".
            if (instance == nullptr || std::strcmp(instance, "0") != 0) return MO_NO_INSTANCE;
            *object = cdata;
            return MO_OK;
        case MO_GETNEXT:
            // MO_GETNEXT from the empty instance gives "0", and from any other instance reports
            // MO_NO_INSTANCE. So each such class has exactly one instance. If next_len is below 2,
            // "0" is cut short and MO_INSTANCE_TRUNCATED is returned.
            if (instance == nullptr || instance[0] != '\0') return MO_NO_INSTANCE;
            *object = cdata;
            return MOstrout(MO_INSTANCE_TRUNCATED, "0", next_len, next_instance);
        default: return MO_BAD_MSG;
    }
}

}  // extern "C"
