// The load's --log file, opened so that it can never be one of the files
// the load reads or writes: not an input, not the database file, nothing in
// the database's directory (the journal appears there only once the load
// writes), never through a symbolic link, never a device or a FIFO, and
// never another user's file. Files are compared by device and inode, not by
// how they are spelled. The file is opened without truncation, checked
// through the open descriptor, and only then truncated.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "zelkint.h"

namespace zelk {

namespace {

FileId id_of(const struct stat &sb) { return FileId{sb.st_dev, sb.st_ino, true}; }

FileId stat_id(const std::string &path)
{
    struct stat sb;
    if (path.empty() || ::stat(path.c_str(), &sb) != 0) return {};
    return id_of(sb);
}

bool same(const FileId &a, const FileId &b)
{
    return a.valid && b.valid && a.dev == b.dev && a.ino == b.ino;
}

std::string directory_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

int open_log_file(const std::string &name, const LogTargets &t, FileId *opened, std::string *err)
{
    auto refuse = [&](const std::string &why) {
        *err = "the log file '" + name + "' " + why;
        return -1;
    };
    std::vector<FileId> inputs;
    for (uint64_t i = 0; t.files && i < t.file_count && t.files[i]; ++i)
        inputs.push_back(stat_id(t.files[i]));
    const FileId database = t.database.empty() ? FileId{} : stat_id(t.database);
    const FileId data_dir = t.database.empty() ? FileId{} : stat_id(directory_of(t.database));

    // What the name is (or will be), and what it must not be.
    auto check = [&](const struct stat &sb) -> const char * {
        if (S_ISLNK(sb.st_mode)) return "is a symbolic link";
        if (!S_ISREG(sb.st_mode)) return "is not a regular file";
        FileId id = id_of(sb);
        if (same(id, database)) return "is the database file";
        for (const FileId &in : inputs)
            if (same(id, in)) return "is one of the input files";
        if (sb.st_uid != ::geteuid()) return "belongs to another user";
        if (t.expected.valid && !same(id, t.expected))
            return "was replaced while the load was running";
        return nullptr;
    };
    struct stat sb;
    if (::lstat(name.c_str(), &sb) == 0) {
        if (const char *why = check(sb)) return refuse(why);
    } else if (t.append) {
        return refuse("is gone: " + std::string(std::strerror(errno)));
    }
    if (same(stat_id(directory_of(name)), data_dir)) return refuse("is in the database directory");

    // No truncation yet, no waiting on a FIFO swapped in meanwhile.
    int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (t.append ? O_APPEND : O_CREAT);
    int fd = ::open(name.c_str(), flags, 0600);
    if (fd < 0) {
        if (errno == ELOOP) return refuse("is a symbolic link");
        *err = "cannot open the log file '" + name + "': " + std::strerror(errno);
        return -1;
    }
    const char *why = nullptr;
    if (::fstat(fd, &sb) != 0)
        why = "cannot be examined";
    else
        why = check(sb);
    if (!why && ::fcntl(fd, F_SETFL, t.append ? O_APPEND : 0) != 0) why = "cannot be set up";
    if (!why && !t.append && ::ftruncate(fd, 0) != 0) why = "cannot be emptied";
    if (why) {
        ::close(fd);
        return refuse(why);
    }
    if (opened) *opened = id_of(sb);
    return fd;
}

}  // namespace zelk
