// Configuration parameters from the installation's key=value file.
//
// Names are dot-separated components compared ignoring case. In the file a
// component "*" matches any component of a request and "$" matches the
// local host (PMhost); in a request a component "$" stands for the local
// host. Of several matching entries the one with an exact component at the
// first position where they differ wins (so "qx.myhost.x" beats "qx.*.x"),
// and among equals the later line.
#include <unistd.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "nm.h"
#include "pm.h"
#include "tr.h"

namespace {

struct Entry {
    std::vector<std::string> parts;
    std::string value;
};

// Guards every global below. Each public routine holds it for its whole body except PMload, which
// reads the file without it and locks only to check started and to publish the result.
std::mutex pm_mutex;
// Set by PMinit and cleared by PMfree. PMload and PMget answer PM_NOT_INIT while it is false.
bool started = false;
// Kept in file order, which PMget relies on so that of equally ranked matches the later line wins.
std::vector<Entry> entries;
// The lowercased local host name, filled lazily by local_host or set by PMsetDefault; empty means
// not yet known.
std::string host_name;
std::string load_error;  // why the last PMload failed; "" after a success

// Splits on every dot and keeps empty pieces, so "a..b" gives "a", "", "b" and "" gives one empty
// part; read_file rejects names with such parts.
std::vector<std::string> split(std::string_view name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = name.find('.', start);
        parts.emplace_back(name.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

std::string trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// Computed once and cached in host_name: QX_HOSTNAME from NMgtAt if set, else gethostname cut at
// the first dot, so "db1.corp" becomes "db1". The result is lowercased and falls back to
// "localhost" when empty. Callers must hold pm_mutex because this writes host_name.
const std::string &local_host()
{
    if (host_name.empty()) {
        char *qx = nullptr;
        NMgtAt("QX_HOSTNAME", &qx);
        std::string h;
        if (qx && *qx) {
            h = qx;
        } else {
            char buf[256] = {0};
            // One byte is held back so buf stays terminated even if gethostname truncates without
            // a NUL.
            if (gethostname(buf, sizeof buf - 1) == 0) h = buf;
            h = h.substr(0, h.find('.'));
        }
        for (char &c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        host_name = h.empty() ? "localhost" : h;
    }
    return host_name;
}

// 0: no match; else 1 + a rank where exact components count more the
// further left they stand.
bool matches(const Entry &e, const std::vector<std::string> &req, std::vector<int> &rank)
{
    // Only requests with the same number of components can match, so a "*" never stands for
    // several components.
    if (e.parts.size() != req.size()) return false;
    rank.assign(req.size(), 0);
    for (size_t i = 0; i < req.size(); ++i) {
        const std::string &f = e.parts[i];
        std::string r = req[i] == "$" ? local_host() : req[i];
        // rank gets a 1 at each position the file entry pins down, by a literal or "$", and 0 for
        // "*". For request "qx.myhost.x", "qx.*.x" ranks [1,0,1] and "qx.myhost.x" ranks [1,1,1].
        if (f == "*") continue;
        std::string fv = f == "$" ? local_host() : f;
        if (strcasecmp(fv.c_str(), r.c_str()) != 0) return false;
        rank[i] = 1;
    }
    return true;
}

std::string where(const char *file, int lineno)
{
    return std::string("File '") + file + "', line " + std::to_string(lineno);
}

// Appends entries to out in file order and stops at the first bad line, so out may hold the lines
// before it; PMload discards them because it publishes only on OK. error gets a file-and-line
// message for PMload_error.
STATUS read_file(const char *file, std::vector<Entry> &out, std::string &error)
{
    FILE *fp = std::fopen(file, "r");
    if (!fp) {
        error = std::string("File '") + file + "': cannot read: " + std::strerror(errno);
        TRdisplay("PMload: cannot read the configuration file %s\n", file);
        return PM_OPEN_FAILED;
    }
    int lineno = 0;
    STATUS status = OK;
    char *buf = nullptr;
    size_t cap = 0;
    ssize_t len;
    while (status == OK && (len = getline(&buf, &cap, fp)) != -1) {
        ++lineno;
        // Using len rather than the C string lets the newline be trimmed and keeps an embedded NUL
        // so it is rejected below.
        std::string t = trim(std::string_view(buf, static_cast<size_t>(len)));
        // Only whole lines starting with '#' are comments; a '#' after a value stays part of it.
        if (t.empty() || t[0] == '#') continue;
        // Splits at the first '=', so "a.b = x=y" gives name "a.b" and value "x=y". A line without
        // '=' gets an empty name and is a syntax error.
        size_t eq = t.find('=');
        std::string name = eq == std::string::npos ? std::string() : trim(t.substr(0, eq));
        if (name.empty() || name.find_first_of(" \t") != std::string::npos ||
            name.find('\0') != std::string::npos) {
            error = where(file, lineno) + ": expected name = value";
            TRdisplay("PMload: %s line %d: expected name = value\n", file, lineno);
            status = PM_SYNTAX_ERROR;
            break;
        }
        Entry e{split(name), trim(t.substr(eq + 1))};
        for (const std::string &p : e.parts)
            if (p.empty()) status = PM_SYNTAX_ERROR;
        if (status != OK) {
            error = where(file, lineno) + ": empty part in the name " + name;
            TRdisplay("PMload: %s line %d: empty part in the name %s\n", file, lineno,
                      name.c_str());
            break;
        }
        out.push_back(std::move(e));
    }
    std::free(buf);
    // getline returns -1 both at end of file and on a read error, so ferror tells the two apart.
    if (status == OK && std::ferror(fp)) {
        error = std::string("File '") + file + "': cannot read: " + std::strerror(errno);
        status = PM_OPEN_FAILED;
    }
    std::fclose(fp);
    return status;
}

}  // namespace

// Only the first call after start or after PMfree succeeds; a repeat gives PM_DUP_INIT.
extern "C" STATUS PMinit(void)
{
    std::lock_guard<std::mutex> lock(pm_mutex);
    if (started) return PM_DUP_INIT;
    started = true;
    return OK;
}

// With a null file the path comes from QX_CONFIG_FILE. If that is also missing or empty, the load
// succeeds with no entries and replaces any loaded before. On failure the entries keep their old
// contents.
extern "C" STATUS PMload(const char *file)
{
    char *named = nullptr;
    if (!file) {
        NMgtAt("QX_CONFIG_FILE", &named);
        file = named && *named ? named : nullptr;
    }
    std::vector<Entry> loaded;
    {
        std::lock_guard<std::mutex> lock(pm_mutex);
        if (!started) return PM_NOT_INIT;
    }
    std::string error;
    STATUS status = file ? read_file(file, loaded, error) : OK;
    std::lock_guard<std::mutex> lock(pm_mutex);
    // Stored before the status test so a success clears the message and a failure records it.
    load_error = error;
    if (status != OK) return status;
    entries = std::move(loaded);
    return OK;
}

extern "C" STATUS PMget(const char *name, const char **value)
{
    // *value is cleared first so it is null on every later failure return. On success it points
    // into the stored entry and stays valid until PMload or PMfree replaces the entries.
    if (!value) return PM_BAD_REQUEST;
    *value = nullptr;
    if (!name || !*name) return PM_BAD_REQUEST;
    std::lock_guard<std::mutex> lock(pm_mutex);
    if (!started) return PM_NOT_INIT;
    std::vector<std::string> req = split(name);
    const Entry *best = nullptr;
    std::vector<int> best_rank, rank;
    for (const Entry &e : entries) {
        if (!matches(e, req, rank)) continue;
        // Vector comparison is lexicographic, so the first position where one entry is exact and
        // the other is "*" decides. For "a.b.c", "a.*.*" [1,0,0] beats "*.b.c" [0,1,1]. Using >=
        // lets a later equal entry replace an earlier one.
        if (!best || rank >= best_rank) {  // lexicographic: leftmost exact wins
            best = &e;
            best_rank = rank;
        }
    }
    if (!best) return PM_NOT_FOUND;
    *value = best->value.c_str();
    return OK;
}

// The pointer stays valid only until the next PMload rewrites load_error.
extern "C" const char *PMload_error(void)
{
    std::lock_guard<std::mutex> lock(pm_mutex);
    return load_error.c_str();
}

extern "C" const char *PMhost(void)
{
    std::lock_guard<std::mutex> lock(pm_mutex);
    return local_host().c_str();
}

// Drops the entries and any host name from PMsetDefault, so the next lookup recomputes it;
// load_error is left unchanged. PMinit must be called again before PMload or PMget.
extern "C" void PMfree(void)
{
    std::lock_guard<std::mutex> lock(pm_mutex);
    entries.clear();
    started = false;
    host_name.clear();
}

// Index 1 is the only one accepted. It overrides the local host used for "$" and PMhost until
// PMfree clears it, and it does not check started.
extern "C" STATUS PMsetDefault(int32_t index, const char *value)
{
    if (index != 1 || value == nullptr || *value == '\0') return PM_BAD_REQUEST;
    std::lock_guard<std::mutex> lock(pm_mutex);
    host_name = value;
    for (char &c : host_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return OK;
}

extern "C" STATUS PMgetTS(const char *name, const char **value) { return PMget(name, value); }
