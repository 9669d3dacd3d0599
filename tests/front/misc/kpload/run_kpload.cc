/*
 * Helpers for end-to-end tests: find the kpload executable, run a child program with its
 * environment rebuilt and its standard output and error captured, manage a temporary directory,
 * build a fixture database, and read or write SQLite files or convert text with iconv. run_kpload
 * and make_fixture both go through run_program. The only state shared is the process environment,
 * read through environ.
 */
#include "run_kpload.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kpload_test {

std::string kpload_binary()
{
    const char *bin = std::getenv("KPLOAD_BIN");
    // A set, non-empty KPLOAD_BIN wins; otherwise the build-tree path is used if it is executable;
    // an empty result lets tests skip.
    if (bin != nullptr && bin[0] != '\0') return bin;
#ifdef KPLOAD_BINARY_DIR
    std::string guess = std::string(KPLOAD_BINARY_DIR) + "/front/misc/kpload/kpload";
    if (access(guess.c_str(), X_OK) == 0) return guess;
#endif
    return "";
}

RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const std::map<std::string, std::string> &env)
{
    RunResult result;
    std::map<std::string, std::string> merged;
    // Entries without '=' are dropped; a name seen twice keeps its last value, since the map holds
    // one value per name.
    for (char **e = environ; *e != nullptr; ++e) {
        const char *eq = std::strchr(*e, '=');
        if (eq != nullptr) merged[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto &[k, v] : env) {
        // An empty value removes the variable, so a variable cannot be passed with an empty value.
        if (v.empty())
            merged.erase(k);
        else
            merged[k] = v;
    }
    // env_texts owns the strings that envp points into, so it must outlive the execve call.
    std::vector<std::string> env_texts;
    for (const auto &[k, v] : merged) env_texts.push_back(k + "=" + v);

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (auto &e : env_texts) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    // If pipe or fork fails, the result keeps status -1 and empty output.
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child closes all four original descriptors so that each pipe reaches end-of-file
        // once the child exits; execve returns only on failure, hence _exit(127).
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent closes its write ends too; otherwise read would never see end-of-file and the
    // loop would not end.
    close(out_pipe[1]);
    close(err_pipe[1]);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int open_fds = 2;
    // Both pipes are polled together, so a child that fills one pipe cannot block while the parent
    // waits on the other; a closed descriptor is set to -1 so poll ignores it.
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    // A normal exit gives its code, a signal gives 128 plus its number (SIGKILL 9 gives 137), and
    // anything else leaves -1.
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        result.status = 128 + WTERMSIG(wstatus);
    return result;
}

RunResult run_kpload(const std::vector<std::string> &args,
                     const std::map<std::string, std::string> &env)
{
    return run_program(kpload_binary(), args, env);
}

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "kpload-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkdtemp fills in the XXXXXX in a writable buffer; if it fails, path_ stays empty and the
    // destructor removes nothing.
    if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
}

TempDir::~TempDir()
{
    if (!path_.empty()) {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing.
        std::filesystem::remove_all(path_, ec);
    }
}

std::string TempDir::write(const std::string &name, const std::string &content) const
{
    std::string p = path_ + "/" + name;
    // The temporary stream is flushed and closed at the end of the statement; binary mode keeps
    // the bytes unchanged.
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

bool make_fixture(const std::string &dir, const std::string &name)
{
    std::string script = std::string(KPLOAD_SOURCE_DIR) + "/tools/fixtures/make_fixture_db.sh";
    if (access(script.c_str(), R_OK) != 0) return false;
    RunResult r = run_program("/bin/sh", {script, dir, name});
    return r.status == 0;
}

bool exec_sql(const std::string &db_path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(db_path.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // Close runs even when open fails, because sqlite3_open can still hand back a handle; exec
    // runs only if open succeeded.
    sqlite3_close(db);
    return ok;
}

std::string query_rows(const std::string &db_path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    std::string out;
    // Opening read-only means a missing file is reported instead of created.
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "<cannot open>";
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        out = std::string("<") + sqlite3_errmsg(db) + ">";
    } else {
        // The loop stops at SQLITE_DONE or at any step error, keeping the rows read so far.
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                if (c > 0) out += '|';
                const unsigned char *v = sqlite3_column_text(st, c);
                out += v != nullptr ? reinterpret_cast<const char *>(v) : "NULL";
            }
            out += '\n';
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

std::string iconv_text(const char *to, const char *from, const std::string &text)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<failed>";
    // The buffer holds four bytes per input byte plus 16 (10 bytes in gives 56); larger output
    // makes iconv fail, and "<failed>" is returned.
    std::string out(text.size() * 4 + 16, '\0');
    char *in = const_cast<char *>(text.data());
    size_t inleft = text.size(), outleft = out.size();
    char *o = out.data();
    const size_t r = iconv(cd, &in, &inleft, &o, &outleft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return "<failed>";
    out.resize(out.size() - outleft);
    return out;
}

}  // namespace kpload_test
