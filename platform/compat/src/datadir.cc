// The run-time data folder: beside an installed program, else the build
// tree's share/ folder.
#include "datadir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#ifndef KPLOAD_BUILD_SHARE_DIR
#define KPLOAD_BUILD_SHARE_DIR "share"
#endif

namespace {

// Where `cmake --install` puts the data files, below the install prefix.
constexpr const char *kInstalledShare = "/share/kpload";

bool is_dir(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(std::string dir, const char *sub)
{
    if (sub && *sub) dir.append("/").append(sub);
    return dir;
}

// The program's own path, "" when /proc does not tell it.
std::string own_path()
{
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), n);
        if (buf.size() >= (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

std::string compat_data_dir_for(const std::string &program, const char *sub)
{
    // <prefix>/bin/<program>: the data is <prefix>/share/kpload when the
    // install put it there.
    const size_t slash = program.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string dir = program.substr(0, slash);
        const size_t up = dir.rfind('/');
        if (up != std::string::npos && dir.compare(up + 1, std::string::npos, "bin") == 0) {
            const std::string share = dir.substr(0, up) + kInstalledShare;
            if (is_dir(share)) return join(share, sub);
        }
    }
    return join(KPLOAD_BUILD_SHARE_DIR, sub);
}

std::string compat_data_dir(const char *sub) { return compat_data_dir_for(own_path(), sub); }
