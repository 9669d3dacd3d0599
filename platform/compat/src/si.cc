// Stream files over the C library's files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "si.h"

extern "C" STATUS SIopen(const LOCATION *loc, const char *mode, FILE **file)
{
    if (!loc || !loc->lo_path[0] || !mode || !file) return E_SI_BAD_REQUEST;
    *file = nullptr;
    if (std::strcmp(mode, "r") == 0) {
        *file = std::fopen(loc->lo_path, "r");
    } else if (std::strcmp(mode, "w") == 0) {
        // Write mode creates or truncates with mode 0644 less the umask. O_NOFOLLOW makes the open
        // fail when the path is a symbolic link.
        const int fd =
            open(loc->lo_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            *file = fdopen(fd, "w");
            // Without this the descriptor would leak when fdopen cannot wrap it.
            if (*file == nullptr) close(fd);
        }
    } else {
        return E_SI_BAD_REQUEST;
    }
    return *file ? OK : E_SI_OPEN_FAILED;
}

extern "C" STATUS SIgetrec(char *buffer, int32_t size, FILE *file)
{
    if (!buffer || size <= 1 || !file) return E_SI_BAD_REQUEST;
    // fgets keeps the newline and reads at most size - 1 bytes, so a longer line arrives over
    // several calls. E_SI_ENDFILE also covers read errors.
    return std::fgets(buffer, size, file) ? OK : E_SI_ENDFILE;
}

extern "C" int32_t SIfprintf(FILE *file, const char *format, ...)
{
    if (!file || !format) return -1;
    va_list ap;
    va_start(ap, format);
    const int n = std::vfprintf(file, format, ap);
    va_end(ap);
    return n;
}

extern "C" STATUS SIwrite(int32_t length, const char *bytes, int32_t *written, FILE *file)
{
    // Zeroed first so *written is defined even on a bad request. After a short write it holds the
    // count fwrite managed.
    if (written) *written = 0;
    if (length < 0 || (length > 0 && !bytes) || !file) return E_SI_BAD_REQUEST;
    const size_t n = std::fwrite(bytes, 1, static_cast<size_t>(length), file);
    if (written) *written = static_cast<int32_t>(n);
    return n == static_cast<size_t>(length) ? OK : E_SI_WRITE_FAILED;
}
