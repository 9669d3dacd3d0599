// Load benchmark: one generated CSV file of 8 columns, loaded three ways into
// tables of the same shape, each in its own SQLite database with the same
// journal and synchronous settings (rollback journal, synchronous FULL —
// what kpload's session uses, so a committed load survives a crash):
//   (a) kpload into an empty table;
//   (b) the sqlite3 shell's .import of the same file;
//   (c) the floor: prepared inserts of the already-parsed values in one
//       transaction (parsing is not timed);
// then (d) kpload --datastream N for each N of --datastream (default 2, 4
// and 8), over the same rows split into N files, against (a). All of them
// take turns --repeat times (default 3) and their medians are compared.
// Each runs in a child process; its wall time and peak RSS (wait4: the
// largest of the process and its streams) are reported, and for kpload
// the peak RSS of the command process and of its largest stream, sampled
// from /proc while it runs.
// With --reference PATH (another build of kpload, say of an older commit),
// that kpload takes turns with (a) on the same file as well, and the best
// and median times of both and their ratios are reported.
//
// With --wide V instead of --rows: wide tables. The same V integer values
// in tables of 200, 1,000 and 1,900 integer columns (or the counts of
// --columns), V / columns rows each, loaded by kpload (and the reference)
// and by .import, taking turns --repeat times; the best and median times,
// each width's time against the first width's, and .import's against
// kpload's are reported. The cost of a value should not grow with the
// width of its row.
//
//   kpload_bench --rows N --dir DIR --kpload PATH [--sqlite3 PATH]
//                [--reference PATH] [--datastream N,N,...] [--repeat R] [--keep]
//   kpload_bench --wide V --dir DIR --kpload PATH [--sqlite3 PATH]
//                [--reference PATH] [--columns N,N,...] [--repeat R] [--keep]
#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *kTable = "create table t (a integer, b bigint, c decimal(12,2), d float8, e "
                               "varchar(40), f varchar(200), "
                               "g ansidate, h timestamp)";
constexpr const char *kPragmas = "pragma journal_mode=delete; pragma synchronous=full;";

struct Options {
    uint64_t rows = 1000000;
    uint64_t wide_values = 0;  // --wide: the values of the wide tables (0: not asked)
    std::vector<int> columns = {200, 1000, 1900};
    std::string dir;
    std::string kpload;
    std::string sqlite3 = "sqlite3";
    std::string reference;  // another kpload to compare with, or none
    std::vector<int> streams = {2, 4, 8};
    int repeat = 3;
    bool keep = false;
};

struct Measure {
    double seconds = 0;
    long max_rss_kb = 0;
    int status = -1;
    long command_rss_kb = 0;  // sampled: the process started
    long stream_rss_kb = 0;   // sampled: the largest of its children
    double command_cpu = -1;  // CPU seconds of the process started (-1: not known)
    double stream_cpu = 0;    // CPU seconds of its children
};

// CPU seconds (user and system) of an ended but not yet reaped process, and
// of the children it reaped.
void cpu_of(pid_t pid, Measure *m)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return;
    size_t close = line.rfind(')');
    if (close == std::string::npos) return;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    std::vector<double> v;
    for (int k = 3; k <= 17 && rest >> field; ++k)
        if (k >= 14) v.push_back(std::strtod(field.c_str(), nullptr));
    if (v.size() != 4) return;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    m->command_cpu = (v[0] + v[1]) / tick;
    m->stream_cpu = (v[2] + v[3]) / tick;
}

[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "kpload_bench: %s\n", what.c_str());
    std::exit(2);
}

uint64_t next_random(uint64_t &state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// One row's fields as text.
void make_row(uint64_t i, uint64_t &rng, std::string &line)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
    char buf[128];
    line.clear();
    uint64_t r = next_random(rng);
    std::snprintf(
        buf, sizeof buf, "%lld,%lld,%lld.%02u,%.6f,", static_cast<long long>(i % 2000000000),
        static_cast<long long>(r >> 1) - 4611686018427387904LL,
        static_cast<long long>(r % 10000000000ULL), static_cast<unsigned>((r >> 40) % 100),
        static_cast<double>(r % 1000000007) / 1000.0);
    line += buf;
    size_t e_len = 5 + next_random(rng) % 35;
    for (size_t k = 0; k < e_len; ++k) line += letters[next_random(rng) % (sizeof letters - 2)];
    line += ',';
    size_t f_len = 20 + next_random(rng) % 180;
    uint64_t x = next_random(rng);
    for (size_t k = 0; k < f_len; ++k) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        line += letters[(x >> 33) % (sizeof letters - 1)];
    }
    r = next_random(rng);
    std::snprintf(buf, sizeof buf, ",%04u-%02u-%02u,%04u-%02u-%02u %02u:%02u:%02u\n",
                  static_cast<unsigned>(1970 + r % 60), static_cast<unsigned>(1 + (r >> 8) % 12),
                  static_cast<unsigned>(1 + (r >> 16) % 28),
                  static_cast<unsigned>(1990 + (r >> 24) % 40),
                  static_cast<unsigned>(1 + (r >> 32) % 12),
                  static_cast<unsigned>(1 + (r >> 36) % 28), static_cast<unsigned>((r >> 40) % 24),
                  static_cast<unsigned>((r >> 46) % 60), static_cast<unsigned>((r >> 52) % 60));
    line += buf;
}

// Writes the rows into the given files: file k gets rows
// rows * k / n up to rows * (k + 1) / n, the same rows whatever n.
void generate(const std::vector<std::string> &paths, uint64_t rows)
{
    const uint64_t n = paths.size();
    uint64_t rng = 0x9E3779B97F4A7C15ULL;
    std::string line;
    uint64_t i = 0;
    for (uint64_t k = 0; k < n; ++k) {
        FILE *f = std::fopen(paths[k].c_str(), "w");
        if (f == nullptr) die("cannot write " + paths[k]);
        for (const uint64_t end = rows * (k + 1) / n; i < end; ++i) {
            make_row(i, rng, line);
            std::fwrite(line.data(), 1, line.size(), f);
        }
        if (std::fclose(f) != 0) die("cannot write " + paths[k]);
    }
}

// VmHWM of a process in KiB, or 0.
long peak_rss_kb(const std::string &pid)
{
    std::ifstream f("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Samples the peak RSS of a process and of its children until done.
void sample_rss(pid_t pid, const std::atomic<bool> &done, Measure *m)
{
    const std::string self = std::to_string(pid);
    while (!done) {
        m->command_rss_kb = std::max(m->command_rss_kb, peak_rss_kb(self));
        std::ifstream children("/proc/" + self + "/task/" + self + "/children");
        std::string child;
        while (children >> child) m->stream_rss_kb = std::max(m->stream_rss_kb, peak_rss_kb(child));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void create_db(const std::string &path, const std::string &table = kTable)
{
    std::remove(path.c_str());
    std::remove((path + "-journal").c_str());
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("cannot create " + path);
    char *err = nullptr;
    if (sqlite3_exec(db, kPragmas, nullptr, nullptr, &err) != SQLITE_OK ||
        sqlite3_exec(db, table.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
        die(std::string("cannot create the table: ") + (err ? err : "?"));
    sqlite3_close(db);
}

int64_t count_rows(const std::string &path)
{
    sqlite3 *db = nullptr;
    int64_t n = -1;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "select count(*) from t", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// Runs a child (body) and measures it; body's return value is its exit status.
template <typename Body> Measure run_child(Body body, bool sample = false)
{
    std::fflush(nullptr);  // nothing buffered is written twice
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) _exit(body());
    Measure m;
    std::atomic<bool> done{false};
    std::thread sampler;
    if (sample) sampler = std::thread(sample_rss, pid, std::cref(done), &m);
    // Wait without reaping, so that the sampler sees the process to its end.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
    done = true;
    if (sample) cpu_of(pid, &m);
    if (sampler.joinable()) sampler.join();
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) < 0) die("wait4 failed");
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.max_rss_kb = ru.ru_maxrss;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m;
}

// kpload into database `db` (a name in the data directory) of the files;
// streams > 0: with --datastream streams.
Measure run_kpload(const Options &o, const std::string &program, const std::string &db,
                   const std::vector<std::string> &files, int streams)
{
    std::vector<std::string> args = {"kpload", "--table", "t"};
    if (streams > 0) args.insert(args.end(), {"--datastream", std::to_string(streams)});
    args.push_back(db);
    args.insert(args.end(), files.begin(), files.end());
    return run_child(
        [&]() {
            setenv("QX_KPLOAD_DATA", o.dir.c_str(), 1);
            setenv("TMPDIR", o.dir.c_str(), 1);  // the streams' spools
            if (std::freopen("/dev/null", "w", stdout) == nullptr) return 126;
            std::vector<char *> argv;
            for (std::string &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            return 127;
        },
        true);
}

Measure run_import(const Options &o, const std::string &db, const std::string &csv)
{
    std::string script = o.dir + "/import.sql";
    FILE *f = std::fopen(script.c_str(), "w");
    if (f == nullptr) die("cannot write " + script);
    std::fprintf(f, "%s\n.mode csv\n.import '%s' t\n", kPragmas, csv.c_str());
    std::fclose(f);
    return run_child([&]() {
        if (std::freopen(script.c_str(), "r", stdin) == nullptr ||
            std::freopen("/dev/null", "w", stdout) == nullptr)
            return 126;
        execlp(o.sqlite3.c_str(), "sqlite3", "-bail", db.c_str(), static_cast<char *>(nullptr));
        return 127;
    });
}

// Parsed values of one row, as kpload stores them.
struct Row {
    int32_t a;
    int64_t b;
    std::string c;
    double d;
    std::string e, f, g, h;
};

std::vector<std::string> split(const std::string &line)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = line.find(',', start);
        out.push_back(
            line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

// The floor: the time of the insert loop alone, written to fd.
int floor_child(const std::string &db_path, const std::string &csv, int fd)
{
    std::vector<Row> rows;
    FILE *f = std::fopen(csv.c_str(), "r");
    if (f == nullptr) return 3;
    char *line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, f)) > 0) {
        std::string text(line, static_cast<size_t>(n) - 1);
        auto v = split(text);
        if (v.size() != 8) return 4;
        rows.push_back(Row{static_cast<int32_t>(std::strtol(v[0].c_str(), nullptr, 10)),
                           std::strtoll(v[1].c_str(), nullptr, 10), v[2],
                           std::strtod(v[3].c_str(), nullptr), v[4], v[5], v[6], v[7]});
    }
    std::free(line);
    std::fclose(f);

    auto start = std::chrono::steady_clock::now();
    sqlite3 *db = nullptr;
    if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) return 5;
    sqlite3_exec(db, kPragmas, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "insert into t values (?,?,?,?,?,?,?,?)", -1, &st, nullptr) !=
        SQLITE_OK)
        return 6;
    for (const Row &r : rows) {
        sqlite3_bind_int(st, 1, r.a);
        sqlite3_bind_int64(st, 2, r.b);
        sqlite3_bind_text(st, 3, r.c.data(), static_cast<int>(r.c.size()), SQLITE_STATIC);
        sqlite3_bind_double(st, 4, r.d);
        sqlite3_bind_text(st, 5, r.e.data(), static_cast<int>(r.e.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 6, r.f.data(), static_cast<int>(r.f.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 7, r.g.data(), static_cast<int>(r.g.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 8, r.h.data(), static_cast<int>(r.h.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) return 7;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) != SQLITE_OK) return 8;
    sqlite3_close(db);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return write(fd, &seconds, sizeof seconds) == sizeof seconds ? 0 : 9;
}

Measure run_floor(const std::string &db, const std::string &csv)
{
    int fds[2];
    if (pipe(fds) != 0) die("pipe failed");
    Measure m = run_child([&]() {
        close(fds[0]);
        return floor_child(db, csv, fds[1]);
    });
    close(fds[1]);
    double seconds = 0;
    if (read(fds[0], &seconds, sizeof seconds) == sizeof seconds) m.seconds = seconds;
    close(fds[0]);
    return m;
}

void report(const std::string &name, const Measure &m, uint64_t rows, int64_t counted)
{
    std::printf("%-8s %10.3f s %12.0f rows/s  peak RSS %8ld KiB  status %d  rows in table %lld",
                name.c_str(), m.seconds, static_cast<double>(rows) / m.seconds, m.max_rss_kb,
                m.status, static_cast<long long>(counted));
    if (m.command_rss_kb > 0)
        std::printf("  (command %ld KiB, largest stream %ld KiB)", m.command_rss_kb,
                    m.stream_rss_kb);
    if (m.command_cpu >= 0)
        std::printf("  CPU: command %.2f s, streams %.2f s", m.command_cpu, m.stream_cpu);
    std::printf("\n");
}

// A table of `columns` integer columns c1, c2, ...
std::string wide_table(int columns)
{
    std::string sql = "create table t (";
    for (int k = 1; k <= columns; ++k)
        sql += (k > 1 ? ", c" : "c") + std::to_string(k) + " integer";
    return sql + ")";
}

// Writes `rows` records of `columns` integers: the same sequence of values
// whatever the width (of one to eight digits).
void generate_wide(const std::string &path, int columns, uint64_t rows)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr) die("cannot write " + path);
    uint64_t v = 0;
    std::string line;
    char buf[32];
    for (uint64_t r = 0; r < rows; ++r) {
        line.clear();
        for (int k = 0; k < columns; ++k) {
            v = (v + 2654435761u) % 1000000007u;
            std::snprintf(buf, sizeof buf, k ? ",%llu" : "%llu",
                          static_cast<unsigned long long>(v % 100000000));
            line += buf;
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), f);
    }
    if (std::fclose(f) != 0) die("cannot write " + path);
}

double best_seconds(const std::vector<Measure> &ms)
{
    double b = ms.at(0).seconds;
    for (const Measure &m : ms) b = std::min(b, m.seconds);
    return b;
}

double median_seconds(std::vector<Measure> ms)
{
    std::sort(ms.begin(), ms.end(),
              [](const Measure &a, const Measure &b) { return a.seconds < b.seconds; });
    return ms.at(ms.size() / 2).seconds;
}

// The wide-table case (--wide): every width with kpload, the reference and
// .import in turns.
int run_wide(const Options &o)
{
    struct Width {
        int columns = 0;
        uint64_t rows = 0;
        std::vector<Measure> kpload, reference, import;
    };
    std::vector<Width> widths;
    for (int c : o.columns) {
        Width w;
        w.columns = c;
        w.rows = o.wide_values / static_cast<uint64_t>(c);
        if (w.rows == 0) die("fewer values than columns");
        widths.push_back(w);
    }
    const std::string csv = o.dir + "/wide.csv", db_k = o.dir + "/bench_wide.db",
                      db_r = o.dir + "/bench_wide_ref.db", db_i = o.dir + "/bench_wide_import.db";
    std::printf("wide tables: %llu integer values, journal_mode=delete, synchronous=full, %u "
                "cores\n",
                static_cast<unsigned long long>(o.wide_values),
                std::thread::hardware_concurrency());
    bool ok = true;
    auto check = [&](const Measure &m, const std::string &db, uint64_t rows) {
        ok = ok && m.status == 0 && count_rows(db) == static_cast<int64_t>(rows);
        return m;
    };
    for (Width &w : widths) {
        generate_wide(csv, w.columns, w.rows);
        const std::string table = wide_table(w.columns);
        for (int r = 0; r < o.repeat; ++r) {
            create_db(db_i, table);
            w.import.push_back(check(run_import(o, db_i, csv), db_i, w.rows));
            // kpload and the reference by turns, so that neither always goes first.
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == (r % 2 == 0)) {
                    create_db(db_k, table);
                    w.kpload.push_back(
                        check(run_kpload(o, o.kpload, "bench_wide", {csv}, 0), db_k, w.rows));
                } else if (!o.reference.empty()) {
                    create_db(db_r, table);
                    w.reference.push_back(check(
                        run_kpload(o, o.reference, "bench_wide_ref", {csv}, 0), db_r, w.rows));
                }
            }
        }
        std::remove(csv.c_str());
    }
    std::printf("%8s %8s  %-18s %-18s %-18s  %s\n", "columns", "rows", "kpload best/median",
                o.reference.empty() ? "" : "ref best/median", ".import best/median",
                "kpload / kpload at first width, .import / kpload (best)");
    const double base = best_seconds(widths[0].kpload);
    for (const Width &w : widths) {
        const double k = best_seconds(w.kpload), i = best_seconds(w.import);
        char ref[64] = "";
        if (!w.reference.empty())
            std::snprintf(ref, sizeof ref, "%.3f/%.3f s", best_seconds(w.reference),
                          median_seconds(w.reference));
        std::printf("%8d %8llu  %.3f/%.3f s      %-18s %.3f/%.3f s       %.2f, %.2f\n", w.columns,
                    static_cast<unsigned long long>(w.rows), k, median_seconds(w.kpload), ref, i,
                    median_seconds(w.import), k / base, i / k);
    }
    std::printf("targets: kpload / kpload at first width <= 1.3, .import / kpload >= 1.2\n");
    if (!o.keep)
        for (const auto &p : {db_k, db_r, db_i, o.dir + "/import.sql"}) std::remove(p.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die("missing value of " + a);
            return argv[++i];
        };
        if (a == "--rows")
            o.rows = std::strtoull(value().c_str(), nullptr, 10);
        else if (a == "--wide")
            o.wide_values = std::strtoull(value().c_str(), nullptr, 10);
        else if (a == "--columns") {
            o.columns.clear();
            std::stringstream list(value());
            std::string n;
            while (std::getline(list, n, ','))
                if (std::atoi(n.c_str()) > 0) o.columns.push_back(std::atoi(n.c_str()));
        } else if (a == "--dir")
            o.dir = value();
        else if (a == "--kpload")
            o.kpload = value();
        else if (a == "--sqlite3")
            o.sqlite3 = value();
        else if (a == "--reference")
            o.reference = value();
        else if (a == "--datastream") {
            o.streams.clear();
            std::stringstream list(value());
            std::string n;
            while (std::getline(list, n, ','))
                if (std::atoi(n.c_str()) > 0) o.streams.push_back(std::atoi(n.c_str()));
        } else if (a == "--repeat") {
            o.repeat = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--keep")
            o.keep = true;
        else
            die("unknown argument " + a);
    }
    if (o.dir.empty() || o.kpload.empty() || o.rows == 0 || o.columns.empty())
        die("usage: kpload_bench --rows N --dir DIR --kpload PATH [--sqlite3 PATH] "
            "[--reference PATH] [--datastream N,N,...] [--repeat R] [--keep]\n"
            "       kpload_bench --wide V --dir DIR --kpload PATH [--sqlite3 PATH] "
            "[--reference PATH] [--columns N,N,...] [--repeat R] [--keep]");
    mkdir(o.dir.c_str(), 0700);
    if (o.wide_values > 0) return run_wide(o);

    std::string csv = o.dir + "/bench.csv";
    std::string db_k = o.dir + "/bench_kpload.db", db_i = o.dir + "/bench_import.db",
                db_f = o.dir + "/bench_floor.db";
    generate({csv}, o.rows);
    struct stat sb {};
    stat(csv.c_str(), &sb);
    std::printf("rows %llu, file %.1f MiB, journal_mode=delete, synchronous=full, %u cores\n",
                static_cast<unsigned long long>(o.rows),
                static_cast<double>(sb.st_size) / 1048576.0, std::thread::hardware_concurrency());
    for (const auto &db : {db_k, db_i, db_f}) create_db(db);

    // The same rows split into n files for --datastream n.
    std::vector<std::vector<std::string>> parts;
    for (int n : o.streams) {
        parts.emplace_back();
        for (int p = 0; p < n; ++p)
            parts.back().push_back(o.dir + "/part" + std::to_string(n) + "_" + std::to_string(p) +
                                   ".csv");
        generate(parts.back(), o.rows);
    }
    // The single-node and the datastream loads take turns, --repeat times,
    // so that a change in the machine's load meets all of them; each one's
    // median time is reported (and its largest peak RSS).
    std::vector<std::string> removable = {csv, db_k, db_i, db_f, o.dir + "/import.sql"};
    std::vector<std::vector<Measure>> runs(o.streams.size() + 1);
    bool ok = true;
    // The reference kpload loads the file in every turn too, into a
    // database of its own, right before or after the single-node load (by
    // turns, so that neither always goes first).
    std::vector<Measure> ref_runs;
    const std::string db_r = o.dir + "/bench_reference.db";
    if (!o.reference.empty()) removable.push_back(db_r);
    auto run_reference = [&]() {
        create_db(db_r);
        Measure m = run_kpload(o, o.reference, "bench_reference", {csv}, 0);
        ok = ok && m.status == 0 && count_rows(db_r) == static_cast<int64_t>(o.rows);
        ref_runs.push_back(m);
    };
    // The shell's .import and the floor take their turns as well: a single
    // run of either moves with the machine's load as much as kpload does.
    std::vector<Measure> import_runs, floor_runs;
    for (int r = 0; r < o.repeat; ++r) {
        create_db(db_i);
        import_runs.push_back(run_import(o, db_i, csv));
        create_db(db_f);
        floor_runs.push_back(run_floor(db_f, csv));
        for (size_t s = 0; s < runs.size(); ++s) {
            const bool reference_turn = s == 0 && !o.reference.empty();
            if (reference_turn && r % 2 == 1) run_reference();
            const int n = s == 0 ? 0 : o.streams[s - 1];
            const std::string name = n == 0 ? "bench_kpload" : "bench_ds" + std::to_string(n);
            const std::string db = o.dir + "/" + name + ".db";
            create_db(db);
            Measure m = run_kpload(o, o.kpload, name,
                                   n == 0 ? std::vector<std::string>{csv} : parts[s - 1], n);
            ok = ok && m.status == 0 && count_rows(db) == static_cast<int64_t>(o.rows);
            runs[s].push_back(m);
            if (r == 0 && n != 0) removable.push_back(db);
            if (reference_turn && r % 2 == 0) run_reference();
        }
    }
    auto median = [](std::vector<Measure> ms) {
        std::sort(ms.begin(), ms.end(),
                  [](const Measure &a, const Measure &b) { return a.seconds < b.seconds; });
        Measure m = ms[ms.size() / 2];
        for (const Measure &x : ms) {
            m.max_rss_kb = std::max(m.max_rss_kb, x.max_rss_kb);
            m.command_rss_kb = std::max(m.command_rss_kb, x.command_rss_kb);
            m.stream_rss_kb = std::max(m.stream_rss_kb, x.stream_rss_kb);
        }
        return m;
    };
    auto best = [](const std::vector<Measure> &ms) {
        return std::min_element(
                   ms.begin(), ms.end(),
                   [](const Measure &a, const Measure &b) { return a.seconds < b.seconds; })
            ->seconds;
    };
    Measure k = median(runs[0]);
    Measure i = median(import_runs);
    Measure f = median(floor_runs);
    for (const Measure &m : import_runs) i.status = i.status != 0 ? i.status : m.status;
    for (const Measure &m : floor_runs) f.status = f.status != 0 ? f.status : m.status;
    report("kpload", k, o.rows, count_rows(db_k));
    if (!ref_runs.empty()) report("ref", median(ref_runs), o.rows, count_rows(db_r));
    report(".import", i, o.rows, count_rows(db_i));
    report("floor", f, o.rows, count_rows(db_f));
    for (size_t s = 1; s < runs.size(); ++s) {
        const int n = o.streams[s - 1];
        report("ds " + std::to_string(n), median(runs[s]), o.rows,
               count_rows(o.dir + "/bench_ds" + std::to_string(n) + ".db"));
    }
    std::printf("kpload rows/s / .import rows/s = %.2f (medians of %d; target >= 1.5)\n",
                i.seconds / k.seconds, o.repeat);
    std::printf("kpload time / floor time       = %.2f (medians of %d; target <= 1.0)\n",
                k.seconds / f.seconds, o.repeat);
    if (!ref_runs.empty()) {
        const double kb = best(runs[0]), rb = best(ref_runs), rm = median(ref_runs).seconds;
        std::printf("kpload against the reference %s, %d runs each:\n", o.reference.c_str(),
                    o.repeat);
        std::printf("  best   %.3f s, reference %.3f s: reference time / kpload time = %.3f\n", kb,
                    rb, rb / kb);
        std::printf("  median %.3f s, reference %.3f s: reference time / kpload time = %.3f\n",
                    k.seconds, rm, rm / k.seconds);
        std::printf("  reference rows/s / .import rows/s = %.2f, reference time / floor time = "
                    "%.2f (medians)\n",
                    i.seconds / rm, rm / f.seconds);
    }
    for (size_t s = 1; s < runs.size(); ++s) {
        std::printf("--datastream %d rows/s / single-node rows/s = %.2f (median of %d; each turn:",
                    o.streams[s - 1], k.seconds / median(runs[s]).seconds, o.repeat);
        for (size_t r = 0; r < runs[s].size(); ++r)
            std::printf(" %.2f", runs[0][r].seconds / runs[s][r].seconds);
        std::printf(")\n");
    }
    for (const auto &list : parts)
        for (const std::string &p : list) std::remove(p.c_str());
    if (!o.keep) {
        for (const auto &p : removable) std::remove(p.c_str());
    }
    if (!ok) return 1;
    return k.status == 0 && i.status == 0 && f.status == 0 ? 0 : 1;
}
