// Collation files: opened by collation name inside the collation folder,
// read in blocks of 1024 bytes.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cm.h"
#include "datadir.h"

namespace {

constexpr size_t kMaxName = 64;

// A collation name comes from session settings and statement text: it may
// only name a file inside the folder, never a path.
bool good_name(const char *name)
{
    if (!name) return false;
    size_t n = 0;
    for (; name[n]; ++n) {
        if (n >= kMaxName) return false;
        const char c = name[n];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return n > 0;
}

std::string folder()
{
    const char *dir = std::getenv("QX_COLLATION_DIR");
    return dir && *dir ? dir : compat_data_dir("collation");
}

}  // namespace

extern "C" {

STATUS CMopen_col(const char *name, CM_COL_FILE *file, int32_t mode)
{
    if (!file) return E_CM_BAD_ARG;
    file->cf_fd = -1;
    file->cf_eof = 0;
    if (mode != 0 && mode != 2) return E_CM_BAD_ARG;
    if (!good_name(name)) return E_CM_COL_BAD_NAME;
    std::string path = folder() + "/" + name + (mode == 2 ? ".utf8" : "");
    // Not blocking on a FIFO; only a regular file is a collation file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return E_CM_COL_OPEN;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return E_CM_COL_OPEN;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    file->cf_fd = fd;
    return OK;
}

STATUS CMread_col(void *buffer, CM_COL_FILE *file)
{
    if (!buffer || !file) return E_CM_BAD_ARG;
    if (file->cf_fd < 0) return E_CM_COL_NOT_OPEN;
    if (file->cf_eof) return E_CM_COL_END;
    auto *out = static_cast<u_char *>(buffer);
    size_t got = 0;
    while (got < CM_COL_BLOCK) {
        ssize_t r = ::read(file->cf_fd, out + got, CM_COL_BLOCK - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return E_CM_COL_READ;
        if (r == 0) {
            file->cf_eof = 1;
            break;
        }
        got += static_cast<size_t>(r);
    }
    if (got == 0) return E_CM_COL_END;
    std::memset(out + got, 0, CM_COL_BLOCK - got);
    return OK;
}

STATUS CMclose_col(CM_COL_FILE *file, int32_t)
{
    if (!file) return E_CM_BAD_ARG;
    if (file->cf_fd >= 0) ::close(file->cf_fd);
    file->cf_fd = -1;
    file->cf_eof = 0;
    return OK;
}

}  // extern "C"
