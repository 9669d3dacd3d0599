// File helpers of the engine client library: kind and size of a path,
// reading a whole file into a caller's buffer, directory listings.

#include "zelkload.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Wraps the open directory stream; kpload_opendir allocates it with malloc and kpload_closedir
// must release it.
struct KploadDir {
    DIR *dir;
};

// Follows symbolic links, as stat does. On success it returns 0 and sets each non-null flag. On a
// null path or stat failure it returns -1 and leaves the flags untouched.
extern "C" int kpload_file_stat(const char *path, int *regular, int *directory)
{
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) return -1;
    if (regular != nullptr) *regular = S_ISREG(st.st_mode) ? 1 : 0;
    if (directory != nullptr) *directory = S_ISDIR(st.st_mode) ? 1 : 0;
    return 0;
}

// Reports the size of the link's target, or -1 on a null path or stat failure.
extern "C" int64_t kpload_file_size(const char *path)
{
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

// Returns the bytes copied from the start, at most size. A 40-byte file read with size 100 gives
// 40, so a longer file is silently cut at size.
extern "C" int64_t kpload_read_file(const char *path, void *buffer, size_t size)
{
    if (path == nullptr || (buffer == nullptr && size > 0)) return -1;
    int fd;
    // Retries an open that a signal interrupted before it completed.
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    ssize_t n;
    if (size == 0) {
        // Nothing to copy; one read still tells an unreadable object
        // (a directory) from an empty file.
        char probe;
        do {
            n = read(fd, &probe, 1);
        } while (n < 0 && errno == EINTR);
        close(fd);
        return n < 0 ? -1 : 0;
    }
    auto *out = static_cast<char *>(buffer);
    size_t done = 0;
    // A read may return fewer bytes than asked, so this loops. EINTR is retried, and 0 (end of
    // file) stops early.
    while (done < size) {
        n = read(fd, out + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return static_cast<int64_t>(done);
}

// Same contract through stdio. The "e" mode flag sets close-on-exec, as O_CLOEXEC does above.
extern "C" int64_t kpload_read_file_stream(const char *path, void *buffer, size_t size)
{
    if (path == nullptr || (buffer == nullptr && size > 0)) return -1;
    FILE *f = std::fopen(path, "rbe");
    if (f == nullptr) return -1;
    size_t done = 0;
    if (size == 0) {
        (void)std::fgetc(f);
    } else {
        done = std::fread(buffer, 1, size, f);
    }
    // fread cannot tell end of file from error by its count; ferror separates them, including the
    // one-character probe.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? -1 : static_cast<int64_t>(done);
}

extern "C" KploadDir *kpload_opendir(const char *path)
{
    if (path == nullptr) return nullptr;
    DIR *d = opendir(path);
    if (d == nullptr) return nullptr;
    // Allocated with malloc because kpload_closedir frees it with free.
    auto *dir = static_cast<KploadDir *>(std::malloc(sizeof(KploadDir)));
    if (dir == nullptr) {
        closedir(d);
        return nullptr;
    }
    dir->dir = d;
    return dir;
}

extern "C" const char *kpload_readdir(KploadDir *dir, int *regular, int *directory)
{
    if (dir == nullptr || dir->dir == nullptr) return nullptr;
    for (;;) {
        // Cleared so a caller seeing nullptr can tell end of listing (errno still 0) from a
        // readdir error.
        errno = 0;
        struct dirent *ent = readdir(dir->dir);
        if (ent == nullptr) return nullptr;
        // Points into readdir's storage; it is valid only until the next readdir or closedir on
        // this handle.
        const char *name = ent->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        int reg = 0, isdir = 0;
        if (ent->d_type == DT_REG) {
            reg = 1;
        } else if (ent->d_type == DT_DIR) {
            isdir = 1;
        } else if (ent->d_type == DT_LNK || ent->d_type == DT_UNKNOWN) {
            // Follow links, as kpload_file_stat does; a dangling link is
            // neither a file nor a directory.
            struct stat st;
            // Resolves the name relative to the open directory. On failure both flags stay 0.
            if (fstatat(dirfd(dir->dir), name, &st, 0) == 0) {
                reg = S_ISREG(st.st_mode) ? 1 : 0;
                isdir = S_ISDIR(st.st_mode) ? 1 : 0;
            }
        }
        if (regular != nullptr) *regular = reg;
        if (directory != nullptr) *directory = isdir;
        return name;
    }
}

extern "C" void kpload_closedir(KploadDir *dir)
{
    if (dir == nullptr) return;
    if (dir->dir != nullptr) closedir(dir->dir);
    std::free(dir);
}

extern "C" int kpload_is_path_absolute(const char *path, int *flag)
{
    if (path == nullptr || flag == nullptr) return -1;
    *flag = path[0] == '/' ? 1 : 0;
    return 0;
}
