// Loading shared libraries by plain name from the library folder.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "dl.h"
#include "nm.h"

namespace {

// The mutex guards test_folder and use_test_folder, which QXDLtest_folder sets and QXDLload reads.
std::mutex folder_mutex;
std::string test_folder;
bool use_test_folder = false;

bool plain_name(const char *name)
{
    // A name may use only letters, digits, '_', '.' and '-' and cannot start with '.'. Without
    // '/', it cannot leave the folder, and ".." is refused.
    if (!name || !*name || *name == '.') return false;
    for (const char *p = name; *p; ++p) {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        if (!ok) return false;
    }
    return std::strlen(name) < 256;
}

STATUS fail(char *errtext, STATUS status, const char *why)
{
    if (errtext) std::snprintf(errtext, DL_ERRTEXT_LEN, "%s", why);
    return status;
}

// A folder or file that someone other than its owner could change, a
// symbolic link or anything but a directory (folder) or regular file is
// not trusted.
const char *untrusted(const std::string &path, bool folder)
{
    struct stat st {};
    // lstat examines a link itself rather than its target. A missing library file returns nullptr
    // here, so dlopen reports the error.
    if (lstat(path.c_str(), &st) != 0)
        return folder ? "the library folder cannot be read" : nullptr;
    if (S_ISLNK(st.st_mode))
        return folder ? "the library folder is a symbolic link" : "the library is a symbolic link";
    if (folder && !S_ISDIR(st.st_mode)) return "the library folder is not a directory";
    if (!folder && !S_ISREG(st.st_mode)) return "the library is not a regular file";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return folder ? "the library folder is writable by group or others"
                      : "the library is writable by group or others";
    return nullptr;
}

}  // namespace

extern "C" void QXDLtest_folder(const char *folder)
{
    std::lock_guard<std::mutex> lock(folder_mutex);
    // A null folder clears the setting. An empty string also ends up using QX_LIBRARY_DIR, because
    // the folder is checked for emptiness before loading.
    use_test_folder = folder != nullptr;
    test_folder = folder ? folder : "";
}

extern "C" STATUS QXDLload(void *, const char *name, void *, PTR *handle, char *errtext)
{
    if (handle) *handle = nullptr;
    if (!plain_name(name)) return fail(errtext, E_DL_BAD_NAME, "not a plain library file name");
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(folder_mutex);
        // The folder is copied under the lock, so the checks and dlopen run without holding the
        // mutex.
        if (use_test_folder) folder = test_folder;
    }
    if (folder.empty()) {
        char *value = nullptr;
        NMgtAt("QX_LIBRARY_DIR", &value);
        if (value) folder = value;
    }
    if (folder.empty()) return fail(errtext, E_DL_NO_FOLDER, "no library folder (QX_LIBRARY_DIR)");
    if (const char *why = untrusted(folder, true)) return fail(errtext, E_DL_UNTRUSTED, why);
    const std::string path = folder + "/" + name;
    if (const char *why = untrusted(path, false)) return fail(errtext, E_DL_UNTRUSTED, why);
    // RTLD_NOW resolves every symbol at load time, so a missing symbol fails here rather than at
    // its first call.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char *why = dlerror();
        return fail(errtext, E_DL_LOAD_FAILED, why ? why : "cannot load the library");
    }
    if (handle) *handle = h;
    if (errtext) errtext[0] = '\0';
    return OK;
}
