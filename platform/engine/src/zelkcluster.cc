// Cluster loads. zelkload_init_cluster writes the load as one textual
// query whose values are single-quoted and escaped; zelkload_send_query_cluster
// hands it to the engine side, which parses it back (a malformed query is
// refused), reads the named files itself (relative names from the
// directory the query carries) and writes the rows into the session's
// transaction through the load handle. zelkload_commit ends the load and
// leaves the commit or rollback to the command.
#include "zelkcluster.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "zelkint.h"

namespace zelk {

struct ClusterState {
    std::string query;
    bool sent = false;    // zelkload_send_query_cluster ran
    bool loaded = false;  // and loaded every file
};

void cluster_state_free(ClusterState *s) { delete s; }

std::string escape_query_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\'' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Checks whether text can be pasted between quotes as it stands: a bare quote fails, and so does a
// backslash followed by anything but a quote or a backslash. For example, x\'y passes, x'y fails
// and a trailing backslash fails.
bool is_escaped_query_text(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') return false;
        if (text[i] == '\\') {
            if (i + 1 >= text.size() || (text[i + 1] != '\'' && text[i + 1] != '\\')) return false;
            ++i;
        }
    }
    return true;
}

namespace {

// Pastes the items as given, with no escaping, so callers pass text that is already escaped. The
// result is "()" when empty and ('a', 'b') otherwise, which is the exact spacing QueryReader::list
// expects.
void append_list(std::string &q, const std::vector<std::string_view> &items)
{
    q += '(';
    for (size_t k = 0; k < items.size(); ++k) {
        if (k) q += ", ";
        q += '\'';
        q += items[k];
        q += '\'';
    }
    q += ')';
}

// A strict reader of the query text.
struct QueryReader {
    std::string_view text;
    size_t pos = 0;
    std::string *err;

    // substr clamps at the end of the text, so a word running past the end fails to match instead
    // of reading out of range.
    bool expect(std::string_view word)
    {
        if (text.substr(pos, word.size()) != word) {
            *err = "expected '" + std::string(word) + "' at offset " + std::to_string(pos);
            return false;
        }
        pos += word.size();
        return true;
    }
    bool quoted(std::string *out)
    {
        out->clear();
        if (!expect("'")) return false;
        for (;;) {
            if (pos >= text.size()) {
                *err = "unterminated quoted value";
                return false;
            }
            char c = text[pos++];
            if (c == '\'') return true;
            if (c == '\\') {
                if (pos >= text.size() || (text[pos] != '\'' && text[pos] != '\\')) {
                    *err = "invalid escape at offset " + std::to_string(pos - 1);
                    return false;
                }
                c = text[pos++];
            }
            out->push_back(c);
        }
    }
    // Reads at most 10 digits into a 64-bit value, then refuses a value over UINT32_MAX or an 11th
    // digit. For example, 4294967296 fails the range test, and 12345678901 fails on the digit that
    // follows.
    bool number(uint32_t *out)
    {
        size_t start = pos;
        uint64_t v = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 10)
            v = v * 10 + static_cast<unsigned>(text[pos++] - '0');
        if (pos == start || v > UINT32_MAX ||
            (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')) {
            *err = "expected a number at offset " + std::to_string(start);
            return false;
        }
        *out = static_cast<uint32_t>(v);
        return true;
    }
    bool list(std::vector<std::string> *out)
    {
        out->clear();
        if (!expect("(")) return false;
        // An empty list is exactly "()". Otherwise items must be separated by ", " with no other
        // spacing.
        if (pos < text.size() && text[pos] == ')') {
            ++pos;
            return true;
        }
        for (;;) {
            std::string v;
            if (!quoted(&v)) return false;
            out->push_back(std::move(v));
            if (pos < text.size() && text[pos] == ')') {
                ++pos;
                return true;
            }
            if (!expect(", ")) return false;
        }
    }
};

// The processed argument list as the engine reads it, and the stage-2
// list's option names checked against the merged option table.
bool check_stage2(int32_t count, char *const *args, std::string *err)
{
    // The table is allocated by kpload_generate_merge and released with std::free at the end, on
    // every path past this check.
    MergedOption *table = kpload_generate_merge();
    if (!table) {
        *err = "out of memory";
        return false;
    }
    bool ok = true;
    // Stops early at a null entry even when count is larger.
    for (int32_t i = 0; ok && i < count && args[i]; ++i) {
        const MergedOption *opt = nullptr;
        for (const MergedOption *o = table; o->kind != MO_KIND_END; ++o)
            if (o->kind == MO_KIND_OPTION &&
                ((o->long_name && std::strcmp(o->long_name, args[i]) == 0) ||
                 (o->short_name && std::strcmp(o->short_name, args[i]) == 0))) {
                opt = o;
                break;
            }
        if (!opt) {
            *err = std::string("unknown load option '") + args[i] + "'";
            ok = false;
        } else if (opt->takes_arg) {
            if (i + 1 >= count || !args[i + 1]) {
                *err = std::string("load option '") + args[i] + "' needs a value";
                ok = false;
            }
            // Skips the option's value so it is not looked up as an option name.
            ++i;
        }
    }
    std::free(table);
    return ok;
}

// Loads one input name (every member of an archive); false on an error
// (recorded in the handle).
bool load_input(ZelkLoad *h, const char *name)
{
    // Loops once per archive member: the first pass opens the name itself, and later passes open
    // the member that kpload_another_zip returned.
    std::string member;
    bool with_member = false;
    for (;;) {
        if (!zelkload_init_file(h, name, with_member ? member.c_str() : nullptr)) return false;
        int more;
        // zelkload_next returns more than zero while rows remain, zero at the end and less than
        // zero on failure.
        while ((more = zelkload_next(h)) > 0) {}
        // Stopped at the error limit: the rest is not read, and the
        // rejects decide the load's end.
        if (more < 0 && stopped_at_error_limit(h)) more = 0;
        const char *next = more == 0 ? kpload_another_zip(h) : nullptr;
        // Another member is read only when one exists and zelkload_reduce_max_rows returns false.
        with_member = next != nullptr && !zelkload_reduce_max_rows(h);
        if (with_member) member = next;
        // Closing also reports an archive that cannot be read further.
        if (!zelkload_free_file(h, 0)) more = -1;
        if (more < 0) return false;
        if (!with_member) return true;
    }
}

// The engine side: runs a parsed query.
bool run_query(ZelkLoad *h, const ClusterQuery &q)
{
    // Relative input names are joined to this directory, so it must be absolute for the joined
    // paths to be absolute.
    if (q.directory.empty() || q.directory[0] != '/') {
        handle_error(h, "the working directory of the cluster load is not an absolute path");
        return false;
    }
    std::vector<std::string> paths;
    for (const std::string &f : q.files) {
        if (f.empty()) {
            handle_error(h, "the cluster load names an empty input file name");
            return false;
        }
        // For example, directory /data or /data/ with file a.csv both give /data/a.csv. An
        // absolute name is kept unchanged.
        if (f[0] == '/')
            paths.push_back(f);
        else
            paths.push_back(q.directory + (q.directory.back() == '/' ? "" : "/") + f);
    }
    // These char pointers point into paths and opts, which must stay alive and unchanged while the
    // handle uses them. Each array ends with a null entry.
    std::vector<char *> files;
    for (std::string &p : paths) files.push_back(p.data());
    files.push_back(nullptr);
    std::vector<std::string> opts = q.options;
    std::vector<char *> argv;
    for (std::string &o : opts) argv.push_back(o.data());
    argv.push_back(nullptr);

    // The load reads what the query names: its table, its files.
    const char *saved_table = h->table_id;
    char **saved_files = h->files;
    uint64_t saved_count = h->file_count;
    int32_t saved_leader = h->leader_only;
    h->table_id = q.table_id.c_str();
    h->files = files.data();
    h->file_count = paths.size();
    h->leader_only = q.leader_only;
    int32_t usage = 0;
    bool ok = zelkload_init_remote(h, static_cast<int32_t>(opts.size()), argv.data(), h->time_zone,
                                   q.year_cutoff, &usage) != 0;
    h->table_id = saved_table;
    h->files = saved_files;
    h->file_count = saved_count;
    h->leader_only = saved_leader;
    // The remote query is sent before any input is read. The first input that fails stops the
    // load.
    if (!ok || !zelkload_send_query_remote(h)) return false;
    for (std::string &p : paths)
        if (!load_input(h, p.c_str())) return false;
    return true;
}

}  // namespace

// Example result: load into 'o.t' directory '/d' leader_only 1 year_cutoff 50 options ('-x') files
// ('a.csv'). Only table_id is escaped here.
std::string build_cluster_query(std::string_view table_id, std::string_view directory_escaped,
                                bool leader_only, uint32_t year_cutoff,
                                const std::vector<std::string_view> &options_escaped,
                                const std::vector<std::string_view> &files_escaped)
{
    std::string q = "load into '";
    q += escape_query_text(table_id);
    q += "' directory '";
    q += directory_escaped;
    q += "' leader_only ";
    q += leader_only ? "1" : "0";
    q += " year_cutoff ";
    q += std::to_string(year_cutoff);
    q += " options ";
    append_list(q, options_escaped);
    q += " files ";
    append_list(q, files_escaped);
    return q;
}

bool parse_cluster_query(std::string_view text, ClusterQuery *out, std::string *err)
{
    std::string ignored;
    // A null err is replaced by a local string, so the readers can always write their message.
    if (!err) err = &ignored;
    QueryReader r{text, 0, err};
    uint32_t leader = 0;
    *out = ClusterQuery{};
    // The keywords and their spacing must appear in exactly the order build_cluster_query writes
    // them. The first mismatch leaves its message in *err.
    if (!r.expect("load into ") || !r.quoted(&out->table_id) || !r.expect(" directory ") ||
        !r.quoted(&out->directory) || !r.expect(" leader_only ") || !r.number(&leader) ||
        !r.expect(" year_cutoff ") || !r.number(&out->year_cutoff) || !r.expect(" options ") ||
        !r.list(&out->options) || !r.expect(" files ") || !r.list(&out->files))
        return false;
    if (leader > 1) {
        *err = "leader_only must be 0 or 1";
        return false;
    }
    out->leader_only = leader == 1;
    if (r.pos != text.size()) {
        *err = "text after the end of the query at offset " + std::to_string(r.pos);
        return false;
    }
    if (out->files.empty()) {
        *err = "the query names no input file";
        return false;
    }
    return true;
}

}  // namespace zelk

using namespace zelk;

extern "C" {

int zelkload_init_cluster(ZelkLoad *h, int32_t stage2_count, char *const *stage2, int32_t count,
                          char *const *arguments, int32_t *show_usage, const char *directory)
{
    // show_usage is set to 1 only when a stage-2 option check fails.
    if (show_usage) *show_usage = 0;
    if (!h || !h->internal) return 0;
    auto refuse = [&](std::string text) {
        handle_error(h, std::move(text));
        return 0;
    };
    if (!h->connection || zelknet_has_error(h->connection)) return refuse("no engine connection");
    // The state may be reused only until the query is sent. After that, setting up again is
    // refused.
    if (cluster_state(h) && cluster_state(h)->sent)
        return refuse("the cluster load was already sent");
    if (!h->table_id || !*h->table_id) return refuse("no table identifier");
    if (!directory || !*directory) return refuse("no working directory for the cluster load");
    // The directory is pasted verbatim into the query, so it must already be escaped. The same
    // holds for each argument and file name below.
    if (!is_escaped_query_text(directory))
        return refuse("the working directory is not escaped for the load query");
    if (stage2_count < 0 || (stage2_count > 0 && !stage2) || count < 0 || (count > 0 && !arguments))
        return refuse("no load options");
    std::string err;
    if (!check_stage2(stage2_count, stage2, &err)) {
        if (show_usage) *show_usage = 1;
        return refuse(err);
    }
    std::vector<std::string_view> options;
    // Collection stops at a null entry. Each view points into the caller's strings, which must
    // stay valid until the query is built.
    for (int32_t i = 0; i < count && arguments[i]; ++i) {
        if (!is_escaped_query_text(arguments[i]))
            return refuse("load argument " + std::to_string(i + 1) +
                          " is not escaped for the load query");
        options.emplace_back(arguments[i]);
    }
    std::vector<std::string_view> files;
    for (uint64_t i = 0; h->files && i < h->file_count && h->files[i]; ++i) {
        if (!is_escaped_query_text(h->files[i]))
            return refuse("input file name " + std::to_string(i + 1) +
                          " is not escaped for the load query");
        files.emplace_back(h->files[i]);
    }
    // The parser refuses a query with an empty file list, so that case is refused here already.
    if (files.empty()) return refuse("no input files");
    ClusterState *&st = cluster_state(h);
    // A state left from an earlier, unsent setup is reused, and its query is overwritten.
    if (!st) st = new (std::nothrow) ClusterState;
    if (!st) return refuse("out of memory");
    st->query = build_cluster_query(h->table_id, directory, h->leader_only != 0, h->year_cutoff,
                                    options, files);
    return 1;
}

int zelkload_send_query_cluster(ZelkLoad *h)
{
    if (!h || !h->internal) return 0;
    ClusterState *st = cluster_state(h);
    if (!st || st->query.empty()) {
        handle_error(h, "no cluster load was set up");
        return 0;
    }
    if (st->sent) {
        handle_error(h, "the cluster load was already sent");
        return 0;
    }
    // Marked sent before parsing, so a malformed query or a failed load cannot be sent a second
    // time on this handle.
    st->sent = true;
    ClusterQuery q;
    std::string err;
    if (!parse_cluster_query(st->query, &q, &err)) {
        handle_error(h, "malformed cluster load query: " + err);
        return 0;
    }
    // loaded is true only if every input file was read without error, and it is what allows
    // zelkload_commit to proceed.
    st->loaded = run_query(h, q);
    return st->loaded ? 1 : 0;
}

int zelkload_commit(ZelkLoad *h)
{
    if (!h || !h->internal) return 0;
    ClusterState *st = cluster_state(h);
    if (!st || !st->loaded) {
        // Rows of a load that did not get through all its files are never kept.
        handle_error(h, "no cluster load was loaded");
        return 0;
    }
    // Passes 1 to zelkload_finish only after a fully loaded run. Any other state is refused before
    // this point.
    return zelkload_finish(h, 1);
}

const char *zelkload_cluster_query(ZelkLoad *h)
{
    if (!h || !h->internal) return nullptr;
    ClusterState *st = cluster_state(h);
    // Returns null until zelkload_init_cluster has built a query. The pointer stays valid only
    // while the state's query is unchanged.
    return st && !st->query.empty() ? st->query.c_str() : nullptr;
}

}  // extern "C"
