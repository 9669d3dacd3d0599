// The load handle: reads the load's options, finds the table's columns in
// the session's database, and drives the load core (load/loadjob.h) over
// the input files, writing the rows into the session's transaction.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "eqrt_engine.h"
#include "load/loadjob.h"
#include "tm.h"
#include "zelkint.h"

namespace {

constexpr uint64_t kBatchRecords = 1024;  // records per zelkload_next

enum class Phase { New, Ready, Loading, Finished };

struct LoadState {
    zload::Truncation truncation = zload::Truncation::Fail;
    Phase phase = Phase::New;
    zload::LoadSpec spec;
    zload::LoadJob job;
    sqlite3 *db = nullptr;
    PTR zone = nullptr;
    std::vector<std::string> errors;  // what stopped or refused the load

    // Options of the engine side.
    uint64_t error_limit = 1;  // --errcount 0 is the same as none: 1
    bool rollback = true;
    bool utf8_check = true;  // --noutf8check clears it
    bool stopped = false;    // the error limit was reached: the rest is not read

    // The --log file.
    std::string log_name;
    FILE *log = nullptr;
    bool log_failed = false;
    int log_errno = 0;  // why a write to the log failed

    ZelkProgressRoutine progress = nullptr;
    void *progress_state = nullptr;
    uint64_t progress_every = 0;  // --frequency: records between reports (0: every batch)

    // A datastream load writes its rows into its stream's spool instead of
    // the session (st->db is then NULL).
    bool datastream = false;
    zload::SpoolWriter *spool = nullptr;
    const std::vector<zelk::TableColumn> *stream_columns = nullptr;
    // Per column of the target: its DEFAULT clause as the schema keeps it.
    std::vector<std::string> declared_defaults;
    zelk::ClusterState *cluster = nullptr;
    zelk::DatastreamState *datastreams = nullptr;

    // The open input.
    ZelkStream *stream = nullptr;
    std::string file_name;
    char *pending = nullptr;  // bytes the read routine gave beyond a request
    size_t pending_len = 0;
    // A zip archive is walked once, member after member: kpload_another_zip
    // moves the open archive on to its next file member, which the next
    // zelkload_init_file of that archive and member then reads in place
    // (members are never looked up by name, so two of one name are two
    // inputs, and many members cost one pass). zelkload_free_file keeps the
    // archive open meanwhile ("parked").
    std::string archive;      // the archive file name of the moved-on stream
    std::string next_member;  // the member it is positioned at ("": none)
    ZelkStream *parked = nullptr;
    std::string archive_error;  // the archive could not be walked further
};

LoadState *state_of(ZelkLoad *h) { return h ? static_cast<LoadState *>(h->internal) : nullptr; }

bool fail(ZelkLoad *h, std::string text)
{
    state_of(h)->errors.push_back(std::move(text));
    return false;
}

// Memory ran out in the middle of a step: the load cannot go on, and what
// the caller then does (finish without commit) undoes it.
bool out_of_memory(ZelkLoad *h)
{
    LoadState *st = state_of(h);
    try {
        std::string where = st->file_name.empty() ? "" : "reading '" + st->file_name + "': ";
        st->errors.push_back(where + zload::kOutOfMemory);
    } catch (const std::bad_alloc &) {
        // Told by the caller's own message for a failed step.
    }
    return false;
}

// Of a datastream whose spool is full (or at the file size limit), that is
// the cause of a failure, rather than what it made fail.
std::string spool_cause(ZelkLoad *h, std::string err)
{
    if (!state_of(h)->datastream) return err;
    std::string full = zelk::datastream_spool_full(h);
    return full.empty() ? err : full;
}

void sync_counts(ZelkLoad *h)
{
    LoadState *st = state_of(h);
    if (st->phase == Phase::New || st->phase == Phase::Ready) return;
    h->rows_loaded = st->job.loaded();
    h->rows_rejected = st->job.rejected();
}

void log_line(void *ctx, const std::string &line)
{
    auto *st = static_cast<LoadState *>(ctx);
    if (!st->log || st->log_failed) return;
    // Every line is one line: no byte of a value can end it or hide it.
    const std::string safe = zload::one_line(line);
    if (std::fputs(safe.c_str(), st->log) < 0 || std::fputc('\n', st->log) == EOF) {
        st->log_failed = true;
        st->log_errno = errno;
    }
}

bool close_log(LoadState *st, std::string *err)
{
    if (!st->log) return true;
    bool ok = !st->log_failed && std::fflush(st->log) == 0 && fsync(fileno(st->log)) == 0;
    if (!ok && !st->log_errno) st->log_errno = errno;
    if (std::fclose(st->log) != 0 && ok) {
        ok = false;
        st->log_errno = errno;
    }
    st->log = nullptr;
    if (!ok && err)
        *err = "cannot write the log file '" + st->log_name + "'" +
               (st->log_errno ? ": " + zload::write_error(st->log_errno) : std::string());
    return ok;
}

bool parse_count(const char *text, uint64_t *out)
{
    if (!text || !*text) return false;
    uint64_t v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        unsigned d = static_cast<unsigned>(*p - '0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

// The records between two progress reports of a --frequency text, read as
// the command reads it: digits, then nothing or K, M or G (times 1024,
// 1024^2, 1024^3; what follows the letter is not read), at most INT32_MAX.
// 0 for any other text, which the command refuses before a load starts.
uint64_t parse_progress_every(const char *text)
{
    uint64_t v = 0;
    const char *p = text;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v <= INT32_MAX) v = v * 10 + static_cast<uint64_t>(*p - '0');
    if (p == text) return 0;
    uint64_t scale = 1;
    switch (*p) {
        case '\0': break;
        case 'K':
        case 'k': scale = uint64_t{1} << 10; break;
        case 'M':
        case 'm': scale = uint64_t{1} << 20; break;
        case 'G':
        case 'g': scale = uint64_t{1} << 30; break;
        default: return 0;
    }
    // v is below 2^35 here: the product cannot overflow.
    return std::min<uint64_t>(v * scale, INT32_MAX);
}

// "name" (doubled quotes inside) -> name.
bool unquote_id(std::string_view t, std::string *out)
{
    out->clear();
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        if (t[i] == '"') {
            if (i + 2 >= t.size() || t[i + 1] != '"') return false;
            ++i;
        }
        out->push_back(t[i]);
    }
    return true;
}

// str('text') with a backslash before each quote and backslash -> text.
bool unwrap_default(std::string_view t, std::string *out)
{
    out->clear();
    if (t.size() < 7 || t.substr(0, 5) != "str('" || t.substr(t.size() - 2) != "')") return false;
    std::string_view body = t.substr(5, t.size() - 7);
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '\\') {
            if (++i >= body.size()) return false;
            c = body[i];
        } else if (c == '\'') {
            return false;
        }
        out->push_back(c);
    }
    return true;
}

// A hex literal (x'4142' or X'4142': an even number of hexadecimal
// digits) becomes its bytes; any other text stays as it is.
void decode_hex_literal(std::string *text)
{
    const std::string &t = *text;
    if (t.size() < 3 || (t[0] != 'x' && t[0] != 'X') || t[1] != '\'' || t.back() != '\'' ||
        (t.size() - 3) % 2 != 0)
        return;
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (size_t i = 2; i + 1 < t.size(); i += 2) {
        const int hi = hex(t[i]), lo = hex(t[i + 1]);
        if (hi < 0 || lo < 0) return;
        bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
    *text = std::move(bytes);
}

bool zone_offset(void *ctx, int64_t local_seconds, int32_t *offset)
{
    *offset = TMtz_search(static_cast<PTR>(ctx), TM_LOCAL_SECS, local_seconds);
    return true;
}

// The options of the processed argument list that concern the engine side.
struct EngineOptions {
    std::string attributes, dateformats;
    bool has_attributes = false, has_dateformats = false;
    uint64_t skip = 0;
    bool header = false;
};

bool read_options(ZelkLoad *h, int32_t count, char *const *args, EngineOptions *eo, bool *usage)
{
    LoadState *st = state_of(h);
    zload::LoadSpec &sp = st->spec;
    std::unique_ptr<MergedOption, decltype(&std::free)> table(kpload_generate_merge(), &std::free);
    if (!table) return fail(h, "out of memory");
    auto bad = [&](std::string text) {
        *usage = true;
        return fail(h, std::move(text));
    };
    for (int32_t i = 0; i < count && args[i]; ++i) {
        const char *a = args[i];
        const MergedOption *opt = nullptr;
        for (const MergedOption *o = table.get(); o->kind != MO_KIND_END; ++o)
            if (o->kind == MO_KIND_OPTION &&
                ((o->long_name && std::strcmp(o->long_name, a) == 0) ||
                 (o->short_name && std::strcmp(o->short_name, a) == 0))) {
                opt = o;
                break;
            }
        if (!opt) return bad(std::string("unknown load option '") + a + "'");
        const char *v = nullptr;
        if (opt->takes_arg) {
            if (i + 1 >= count || !args[i + 1])
                return bad(std::string("load option '") + a + "' needs a value");
            v = args[++i];
        }
        std::string_view name = opt->long_name ? opt->long_name : "";
        std::string err;
        auto char_opt = [&](char *out) {
            if (zload::parse_char_option(v, out, &err)) return true;
            return bad("invalid value for " + std::string(name) + ": " + err);
        };
        if (name == "--fdelim") {
            if (!char_opt(&sp.reader.delimiter)) return false;
        } else if (name == "--rdelim") {
            if (!char_opt(&sp.reader.record_delimiter)) return false;
        } else if (name == "--quote_char") {
            char c;
            if (!char_opt(&c)) return false;
            sp.reader.quote = static_cast<unsigned char>(c);
        } else if (name == "--escape_char") {
            char c;
            if (!char_opt(&c)) return false;
            sp.reader.quote_escape = static_cast<unsigned char>(c);
        } else if (name == "--escapes") {
            sp.reader.escapes = true;
        } else if (name == "--nullvalue") {
            sp.reader.has_null_text = true;
            sp.reader.null_text = v;
        } else if (name == "--strictnulls") {
            // A quoted field is never NULL in any case.
        } else if (name == "--nonchar_leading_spaces_null") {
            sp.convert.nonchar_blank_null = true;
        } else if (name == "--notnull_empty") {
            sp.convert.notnull_empty = true;
        } else if (name == "--empty_string") {
            sp.reader.empty_is_null = false;
        } else if (name == "--attributes") {
            eo->has_attributes = true;
            eo->attributes = v;
        } else if (name == "--ignfirst") {
            sp.ignfirst = true;
        } else if (name == "--ignlast") {
            sp.ignlast = true;
        } else if (name == "--dateformat") {
            eo->has_dateformats = true;
            eo->dateformats = v;
        } else if (name == "--skip") {
            if (!parse_count(v, &eo->skip))
                return bad(std::string("invalid number of records to skip: '") + v + "'");
        } else if (name == "--header") {
            eo->header = true;
        } else if (name == "--errcount") {
            if (!parse_count(v, &st->error_limit))
                return bad(std::string("invalid error count: '") + v + "'");
            // As the command decides its commit: 0 is as not given.
            if (st->error_limit == 0) st->error_limit = 1;
        } else if (name == "--frequency") {
            st->progress_every = parse_progress_every(v);
        } else if (name == "--log") {
            if (!*v) return bad("the log file name is empty");
            st->log_name = v;
        } else if (name == "--rollback") {
            if (strcasecmp(v, "on") == 0)
                st->rollback = true;
            else if (strcasecmp(v, "off") == 0)
                st->rollback = false;
            else
                return bad(std::string("rollback must be on or off, not '") + v + "'");
        } else if (name == "--textmode") {
            sp.reader.textmode = true;
        } else if (name == "--noutf8check") {
            st->utf8_check = false;
        } else if (name == "--money_char") {
            if (!*v) return bad("the money character is empty");
            if (const char *why = zload::decode_character(v, &sp.convert.money_symbol))
                return bad("invalid value for " + std::string(name) + ": " + why);
        } else if (name == "--rowmode") {
            if (strcasecmp(v, "bulk") != 0 && strcasecmp(v, "pdt") != 0)
                return bad(std::string("row mode must be bulk or pdt, not '") + v + "'");
        } else if (name == "--autocommit") {
            return bad("the engine does not commit on its own: --autocommit is not supported");
        }
        // Every other option is the command's own and needs nothing here.
    }
    return true;
}

// Reads the table's columns from the session's database, or for a
// datastream from what the process that prepared the streams read there.
bool read_columns(ZelkLoad *h, const std::string &table)
{
    LoadState *st = state_of(h);
    auto add = [&](const char *name, const char *type_text, bool notnull, const char *dflt) {
        zload::Column c;
        c.name = name ? name : "";
        std::string type = type_text ? type_text : "";
        zload::column_type_from_text(type, &c);
        c.type_text = type;
        c.nullable = !notnull;
        st->spec.columns.push_back(std::move(c));
        st->declared_defaults.emplace_back(dflt ? dflt : "");
    };
    st->declared_defaults.clear();
    if (st->datastream) {
        for (const zelk::TableColumn &c : *st->stream_columns)
            add(c.name.c_str(), c.type.c_str(), c.notnull, c.declared_default.c_str());
    } else {
        sqlite3_stmt *q = nullptr;
        const char *sql =
            "select name, type, \"notnull\", dflt_value from pragma_table_info(?1) order by cid";
        if (sqlite3_prepare_v2(st->db, sql, -1, &q, nullptr) != SQLITE_OK)
            return fail(h, std::string("cannot read the columns of table '") + table +
                               "': " + sqlite3_errmsg(st->db));
        sqlite3_bind_text(q, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(q)) == SQLITE_ROW)
            add(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)),
                reinterpret_cast<const char *>(sqlite3_column_text(q, 1)),
                sqlite3_column_int(q, 2) != 0,
                reinterpret_cast<const char *>(sqlite3_column_text(q, 3)));
        std::string msg = rc == SQLITE_DONE ? "" : sqlite3_errmsg(st->db);
        sqlite3_finalize(q);
        if (!msg.empty())
            return fail(h, "cannot read the columns of table '" + table + "': " + msg);
    }
    if (st->spec.columns.empty())
        return fail(h, "table '" + table + "' does not exist or has no columns");
    return true;
}

bool init_remote(ZelkLoad *h, int32_t count, char *const *args, const void *zone, uint32_t cutoff,
                 bool *usage)
{
    LoadState *st = state_of(h);
    if (st->phase != Phase::New) return fail(h, "the load is already set up");
    if (!h->connection || zelknet_has_error(h->connection)) return fail(h, "no engine connection");
    const bool stream = zelk::connection_is_datastream(h->connection);
    if ((h->datastream != 0) != stream)
        return fail(h, stream ? "a datastream connection serves only a datastream load"
                              : "a datastream load needs a datastream connection");
    if (count < 0 || (count > 0 && !args)) return fail(h, "no load options");
    zload::LoadSpec &sp = st->spec;
    sp.convert.truncation = st->truncation;
    if (h->money_format) {  // "L:$" / "T:EUR": the currency sign after the colon
        const char *colon = std::strchr(h->money_format, ':');
        if (colon && colon[1]) sp.convert.money_symbol = colon + 1;
        sp.convert.money_trailing = h->money_format[0] == 'T' || h->money_format[0] == 't';
    }
    if (h->money_precision && h->money_precision[0] >= '0' && h->money_precision[0] <= '2' &&
        h->money_precision[1] == '\0')
        sp.convert.money_prec = h->money_precision[0] - '0';
    EngineOptions eo;
    if (!read_options(h, count, args, &eo, usage)) return false;
    sp.reader.skip_records = h->skip ? h->skip : eo.skip ? eo.skip : eo.header ? 1 : 0;
    sp.reader.max_records = h->max_rows;
    sp.convert.year_cutoff = cutoff >= 1 && cutoff <= 99 ? static_cast<int>(cutoff) : 0;
    if (!zone) zone = h->time_zone;
    if (zone) {
        if (TMtz_deserialize(static_cast<const char *>(zone), TM_SERIAL_SIZE, &st->zone) != OK)
            return fail(h, "the session's time zone cannot be read");
        sp.convert.zone.ctx = st->zone;
        sp.convert.tm_zone = st->zone;
        sp.convert.zone.offset_of_local = zone_offset;
    }

    // The session, and the table its prepare statement named; a datastream
    // load writes into its stream's spool, which holds a table of that name.
    char target[1024];
    if (stream) {
        std::string spool_table, err;
        st->spool = zelk::datastream_open_spool(h, &spool_table, &st->stream_columns, &err);
        if (!st->spool) return fail(h, err);
        st->datastream = true;
        if (spool_table.size() >= sizeof target) return fail(h, "the table name is too long");
        std::memcpy(target, spool_table.c_str(), spool_table.size() + 1);
    } else {
        char msg[512] = "";
        st->db = eqrt_engine_session(msg, sizeof msg);
        if (!st->db)
            return fail(h, std::string("no database session: ") + (msg[0] ? msg : "not connected"));
        if (eqrt_engine_target(target, sizeof target) != EQRT_LOAD_INSERT)
            return fail(h, "no load is prepared in the database session");
    }
    char owner[1024], table[1024];
    if (!h->table_id ||
        eqrt_parse_table_id(h->table_id, owner, sizeof owner, table, sizeof table) != 0)
        return fail(h, "invalid table identifier");
    if (std::strcmp(table, target) != 0)
        return fail(h, std::string("table '") + table +
                           "' is not the table prepared for loading ('" + target + "')");
    sp.table = target;
    if (!read_columns(h, sp.table)) return false;
    const zload::ColumnLookup lookup(sp.columns);

    // Columns of the input, defaults of the others, date formats.
    std::string err;
    if (eo.has_attributes) {
        sp.has_attributes = true;
        if (!zload::parse_attribute_list(eo.attributes, &sp.attributes, &err)) return fail(h, err);
    }
    sp.default_text.assign(sp.columns.size(), {});
    sp.has_default.assign(sp.columns.size(), false);
    for (const ZelkDefaultValue *d = h->default_values; d && d->name; ++d) {
        std::string name, value;
        if (!unquote_id(d->name, &name) || !d->value || !unwrap_default(d->value, &value))
            return fail(h, "invalid default value given for a column");
        int k = lookup.find(name);
        if (k < 0)
            return fail(h, "default value for column '" + name + "', which is not in table '" +
                               sp.table + "'");
        // A default written as a hex literal (x'0102') is those bytes. The
        // schema tells it from a text default of the same characters
        // ('x''0102'''), which arrives here as the same text.
        if (value == st->declared_defaults[static_cast<size_t>(k)]) decode_hex_literal(&value);
        sp.default_text[static_cast<size_t>(k)] = value;
        sp.has_default[static_cast<size_t>(k)] = true;
    }
    if (eo.has_dateformats && !zload::apply_date_formats(eo.dateformats, &sp, &err)) {
        *usage = true;
        return fail(h, err);
    }
    std::vector<bool> listed(sp.columns.size(), false);
    for (const std::string &a : sp.attributes) {
        if (a.empty()) continue;
        const int k = lookup.find(a);
        if (k < 0)
            return fail(h, "column '" + a + "' of the attribute list is not in table '" + sp.table +
                               "'");
        listed[static_cast<size_t>(k)] = true;
    }
    // Refuse now what cannot be loaded: the columns the load writes, and a
    // date format named for a column it does not fit, written or not.
    for (size_t k = 0; k < sp.columns.size(); ++k) {
        const bool written = !sp.has_attributes || sp.has_default[k] || listed[k];
        std::string m;
        if (written)
            m = zload::check_column(sp.columns[k]);
        else if (sp.columns[k].own_formats)
            m = zload::check_date_formats(sp.columns[k]);
        if (!m.empty()) return fail(h, m);
    }
    if (std::string m = zload::check_reader_options(sp.reader); !m.empty()) {
        *usage = true;
        return fail(h, m);
    }

    // The log file: created readable by its owner only, and never a file
    // the load reads or writes. The streams of a datastream load share the
    // log that the parent created (zelkload_prepare_datastreams): each
    // appends whole lines.
    if (!st->log_name.empty()) {
        zelk::LogTargets targets;
        targets.files = h->files;
        targets.file_count = h->file_count;
        if (stream) {
            targets.append = true;
            zelk::datastream_log_targets(h, &targets);
        } else if (const char *file = sqlite3_db_filename(st->db, "main")) {
            targets.database = file;
        }
        int fd = zelk::open_log_file(st->log_name, targets, nullptr, &err);
        if (fd < 0) return fail(h, err);
        st->log = fdopen(fd, stream ? "a" : "w");
        if (!st->log) {
            ::close(fd);
            return fail(h, "cannot open the log file '" + st->log_name + "'");
        }
        if (stream) std::setvbuf(st->log, nullptr, _IOLBF, 0);
        h->log_file = st->log_name.c_str();
    }
    sp.reject_sink = log_line;
    sp.reject_sink_ctx = st;
    st->phase = Phase::Ready;
    return true;
}

void close_stream(LoadState *st)
{
    zelk::stream_close(st->stream);
    st->stream = nullptr;
    st->pending = nullptr;
    st->pending_len = 0;
}

// Forgets an archive that was moved on to a member nobody asked for.
void drop_parked(LoadState *st)
{
    zelk::stream_close(st->parked);
    st->parked = nullptr;
    st->archive.clear();
    st->next_member.clear();
}

// The load core's read routine: the handle's read routine, or the stream.
// The library's own UTF-8 check without a substitute hands the bytes on as
// they are read (the load core checks the records): they are read straight
// into the core's buffer instead, saving a copy.
long read_input(void *ctx, char *buf, size_t size)
{
    auto *h = static_cast<ZelkLoad *>(ctx);
    LoadState *st = state_of(h);
    if (!h->read_routine || (h->read_routine == zelkload_readcb_read &&
                             zelk::readcb_rejects_invalid(h->readcb_context)))
        return static_cast<long>(stream_read(st->stream, buf, 1, size));
    if (st->pending_len == 0) {
        char *p = nullptr;
        int64_t n = h->read_routine(h->readcb_context, st->stream, size, &p);
        if (n <= 0) return static_cast<long>(n);
        if (!p) return -1;
        st->pending = p;
        st->pending_len = static_cast<size_t>(n);
    }
    size_t n = std::min(size, st->pending_len);
    std::memcpy(buf, st->pending, n);
    st->pending += n;
    st->pending_len -= n;
    return static_cast<long>(n);
}

bool init_file(ZelkLoad *h, const char *name, const char *member)
{
    LoadState *st = state_of(h);
    if (st->phase != Phase::Loading) return fail(h, "the load is not started");
    // The member the archive was moved on to is read where it stands.
    ZelkStream *moved = st->parked ? st->parked : st->next_member.empty() ? nullptr : st->stream;
    if (moved && name && member && st->archive == name && st->next_member == member) {
        if (moved == st->parked) {
            close_stream(st);
            st->stream = moved;
        }
        st->parked = nullptr;
        st->pending = nullptr;
        st->pending_len = 0;
    } else {
        close_stream(st);
        moved = nullptr;
    }
    st->archive.clear();
    st->next_member.clear();
    drop_parked(st);
    std::string err;
    const bool textmode = st->spec.reader.textmode;
    if (!moved) st->stream = zelk::stream_open(name, member, textmode, &err);
    if (!st->stream) return fail(h, std::string("File '") + (name ? name : "") + "': " + err);
    st->file_name = name;
    std::string shown = name;
    if (zelk::stream_is_archive(st->stream) && !zelk::stream_member(st->stream).empty())
        shown += ":" + zelk::stream_member(st->stream);
    zelk::readcb_reset(h->readcb_context);
    bool check = zelk::readcb_rejects_invalid(h->readcb_context);
    const std::string *readcb_sub = zelk::readcb_substitute(h->readcb_context);
    std::string_view substitute = readcb_sub ? std::string_view(*readcb_sub) : std::string_view();
    bool substituting = readcb_sub != nullptr;
    // A conversion gives UTF-8, but escapes are decoded after it: the bytes
    // they make are checked, or replaced by the substitute, as they are
    // without a conversion.
    const zload::ReaderOptions &ro = st->spec.reader;
    if (h->read_routine == zelkload_readcb_read && zelk::readcb_converts(h->readcb_context) &&
        ro.escapes && !ro.textmode && st->utf8_check) {
        substituting = h->substitute != nullptr && h->substitute[0] != '\0';
        if (substituting)
            substitute = h->substitute;
        else
            check = true;
    }
    st->job.set_check_utf8(check);
    st->job.set_substitute(substitute, substituting);
    if (!st->job.start_file(shown, read_input, h, &err)) {
        close_stream(st);
        err = spool_cause(h, std::move(err));
        return fail(h, err);
    }
    return true;
}

int next_batch(ZelkLoad *h)
{
    LoadState *st = state_of(h);
    if (st->phase != Phase::Loading || !st->stream) {
        fail(h, "no input file is open");
        return -1;
    }
    if (st->stopped) return -1;
    // While an error limit can end the load, the load core stops right at
    // the limit.
    const bool limited = st->rollback && st->error_limit;
    st->job.set_reject_limit(limited ? st->error_limit : 0);
    // A progress routine that reports every N records is called where the
    // count it is given (rows loaded and rejected) reaches a multiple of N:
    // the batch ends there.
    uint64_t batch = kBatchRecords;
    if (st->progress && st->progress_every) {
        const uint64_t done = st->job.loaded() + st->job.rejected();
        batch = std::min(batch, st->progress_every - done % st->progress_every);
    }
    long n = 0;
    while (static_cast<uint64_t>(n) < batch) {
        long m = st->job.next(batch - static_cast<uint64_t>(n));
        if (m <= 0) {
            if (m < 0) n = m;
            break;
        }
        n += m;
        if (limited && st->job.rejected() >= st->error_limit) break;
    }
    sync_counts(h);
    if (n < 0) {
        std::string e = st->job.error();
        if (!zelk::stream_error(st->stream).empty()) e += ": " + zelk::stream_error(st->stream);
        e = spool_cause(h, std::move(e));
        fail(h, e);
        return -1;
    }
    if (n > 0 && st->progress) st->progress(st->progress_state, h->rows_loaded + h->rows_rejected);
    if (limited && st->job.rejected() >= st->error_limit) {
        // The load ends here, and will be rolled back: an error result, so
        // that the caller shows the reasons (the rejected rows' lines).
        st->stopped = true;
        return -1;
    }
    return n > 0 ? 1 : 0;
}

bool finish(ZelkLoad *h, bool commit)
{
    LoadState *st = state_of(h);
    close_stream(st);
    drop_parked(st);
    std::string err;
    bool ok = true;
    // A stream's rows always go to the copy: the transaction of the copy
    // statement decides about them, not the stream.
    if (st->datastream) commit = true;
    const bool loaded = st->phase == Phase::Loading;
    if (loaded) {
        ok = st->job.finish(commit, &err);
        sync_counts(h);
        st->phase = Phase::Finished;
        if (!ok) err = spool_cause(h, std::move(err));
        if (!ok) fail(h, err);
    } else if (commit) {
        ok = fail(h, "no load was started");
    }
    if (st->datastream) {
        // A stream that stopped or failed gave its caller the rejected
        // rows' lines with the error; one that went through leaves them for
        // the command, which shows them when the copy is not kept.
        if (ok && loaded && !st->stopped && st->errors.empty() &&
            !zelk::datastream_leave_rejects(h, st->job.rejected(), st->job.rejects().kept(), &err))
            ok = fail(h, err);
        if (!zelk::datastream_close_spool(h, ok, h->rows_loaded, &err)) ok = fail(h, err);
        st->datastream = false;
        st->spool = nullptr;
    }
    for (const std::string &e : st->errors) log_line(st, e);
    if (!close_log(st, &err)) ok = fail(h, err);
    return ok;
}

// Ends the load's use of the session: undoes an unfinished load while the
// session that holds it is still there.
void drop_load(ZelkLoad *h)
{
    LoadState *st = state_of(h);
    close_stream(st);
    drop_parked(st);
    if (st->datastream) {
        // An unfinished stream: its spool is closed unmarked.
        if (st->phase == Phase::Loading) {
            st->job.finish(false, nullptr);
            sync_counts(h);
            st->phase = Phase::Finished;
        }
        std::string err;
        zelk::datastream_close_spool(h, false, 0, &err);
        st->datastream = false;
        st->spool = nullptr;
    }
    if (st->phase == Phase::Loading) {
        // Only while the prepare's transaction is still open (asking for the
        // session would otherwise begin a new one).
        char msg[256], target[1024];
        if (st->db && eqrt_engine_target(target, sizeof target) != EQRT_LOAD_NONE &&
            eqrt_engine_session(msg, sizeof msg) == st->db)
            st->job.finish(false, nullptr);
        else
            st->job.abandon();
        sync_counts(h);
        st->phase = Phase::Finished;
    }
    std::string err;
    close_log(st, &err);
}

}  // namespace

namespace zelk {

void handle_error(ZelkLoad *h, std::string text)
{
    if (state_of(h)) fail(h, std::move(text));
}

ClusterState *&cluster_state(ZelkLoad *h) { return state_of(h)->cluster; }

bool stopped_at_error_limit(ZelkLoad *h) { return state_of(h) && state_of(h)->stopped; }

DatastreamState *&datastream_state(ZelkLoad *h) { return state_of(h)->datastreams; }

}  // namespace zelk

extern "C" {

ZelkLoad *zelkload_new(int32_t version, const char *truncation)
{
    zload::Truncation t;
    if (version != 1 || !truncation || !zload::truncation_from_text(truncation, &t)) return nullptr;
    auto *h = static_cast<ZelkLoad *>(std::calloc(1, sizeof(ZelkLoad)));
    if (!h) return nullptr;
    auto *st = new (std::nothrow) LoadState;
    if (!st) {
        std::free(h);
        return nullptr;
    }
    st->truncation = t;
    h->internal = st;
    return h;
}

void zelkload_free(ZelkLoad *h)
{
    if (!h) return;
    LoadState *st = state_of(h);
    if (st) {
        drop_load(h);
        if (st->zone) TMtz_free(st->zone);
        zelk::cluster_state_free(st->cluster);
        zelk::datastream_state_free(st->datastreams);
        delete st;
    }
    zelkload_readcb_destroy(h->readcb_context);
    std::free(h);
}

int zelkload_init_remote(ZelkLoad *h, int32_t count, char *const *arguments, const void *time_zone,
                         uint32_t year_cutoff, int32_t *show_usage)
{
    if (show_usage) *show_usage = 0;
    if (!state_of(h)) return 0;
    bool usage = false;
    bool ok = init_remote(h, count, arguments, time_zone, year_cutoff, &usage);
    if (!ok && usage && show_usage) *show_usage = 1;
    if (!ok) {
        LoadState *st = state_of(h);
        std::string err;
        close_log(st, &err);
    }
    return ok;
}

int zelkload_send_query_remote(ZelkLoad *h)
{
    LoadState *st = state_of(h);
    if (!st) return 0;
    if (st->phase != Phase::Ready) return fail(h, "the load is not set up");
    std::string err;
    if (st->datastream) {
        if (!st->job.setup(st->spool, st->spec, &err)) return fail(h, err);
        st->phase = Phase::Loading;
        return 1;
    }
    char msg[512] = "";
    sqlite3 *db = eqrt_engine_session(msg, sizeof msg);
    if (!db || db != st->db)
        return fail(h, std::string("no database session: ") + (msg[0] ? msg : "not connected"));
    if (!st->job.setup(db, st->spec, &err)) return fail(h, err);
    st->phase = Phase::Loading;
    return 1;
}

void zelkload_set_progresscb(ZelkLoad *h, ZelkProgressRoutine routine, void *state)
{
    LoadState *st = state_of(h);
    if (!st) return;
    st->progress = routine;
    st->progress_state = state;
}

int zelkload_init_file(ZelkLoad *h, const char *name, const char *member)
{
    if (!state_of(h)) return 0;
    try {
        return init_file(h, name, member);
    } catch (const std::bad_alloc &) {
        return out_of_memory(h);
    }
}

int zelkload_next(ZelkLoad *h)
{
    if (!state_of(h)) return -1;
    try {
        return next_batch(h);
    } catch (const std::bad_alloc &) {
        out_of_memory(h);
        return -1;
    }
}

const char *kpload_another_zip(ZelkLoad *h)
{
    LoadState *st = state_of(h);
    if (!st || !st->stream || !zelk::stream_is_archive(st->stream)) return nullptr;
    if (!st->next_member.empty()) return st->next_member.c_str();
    // The rest of the current member is skipped: its reading ends here.
    st->pending = nullptr;
    st->pending_len = 0;
    std::string err;
    if (!zelk::stream_next_member(st->stream, &err)) {
        // A damaged archive: zelkload_free_file reports it.
        if (!err.empty()) st->archive_error = "file '" + st->file_name + "': " + err;
        return nullptr;
    }
    st->archive = st->file_name;
    st->next_member = zelk::stream_member(st->stream);
    return st->next_member.c_str();
}

int zelkload_reduce_max_rows(ZelkLoad *h)
{
    LoadState *st = state_of(h);
    if (!st) return 0;
    return st->stopped || (st->phase == Phase::Loading && st->job.limit_reached());
}

int zelkload_free_file(ZelkLoad *h, int32_t flags)
{
    LoadState *st = state_of(h);
    if (!st) return 0;
    if (flags != 0) return fail(h, "unknown flags for closing a file");
    if (!st->next_member.empty() && st->stream) {
        // Moved on to its next member: kept for the next zelkload_init_file.
        zelk::stream_close(st->parked);
        st->parked = st->stream;
        st->stream = nullptr;
        st->pending = nullptr;
        st->pending_len = 0;
    }
    close_stream(st);
    if (!st->archive_error.empty()) {
        std::string e = std::move(st->archive_error);
        st->archive_error.clear();
        return fail(h, std::move(e));
    }
    return 1;
}

int zelkload_finish(ZelkLoad *h, int32_t commit)
{
    if (!state_of(h)) return 0;
    try {
        return finish(h, commit != 0);
    } catch (const std::bad_alloc &) {
        // Not kept: zelkload_disconnect undoes a load left unfinished.
        return out_of_memory(h);
    }
}

int zelkload_disconnect(ZelkLoad *h)
{
    if (!state_of(h)) return 0;
    drop_load(h);
    return 1;
}

char **zelkload_get_errstrs(ZelkLoad *h)
{
    LoadState *st = state_of(h);
    if (!st) return nullptr;
    std::vector<std::string> lines;
    if (st->phase == Phase::Loading || st->phase == Phase::Finished)
        lines = st->job.rejects().lines();
    // The command of a datastream load: what its streams left.
    zelk::datastream_rejects(h, &lines);
    lines.insert(lines.end(), st->errors.begin(), st->errors.end());
    if (lines.empty()) return nullptr;
    auto **out = static_cast<char **>(std::calloc(lines.size() + 1, sizeof(char *)));
    if (!out) return nullptr;
    for (size_t k = 0; k < lines.size(); ++k) {
        out[k] = strdup(zload::one_line(lines[k]).c_str());
        if (!out[k]) {
            zelkload_free_errstrs(out);
            return nullptr;
        }
    }
    return out;
}

void zelkload_free_errstrs(char **lines)
{
    if (!lines) return;
    for (char **p = lines; *p; ++p) std::free(*p);
    std::free(lines);
}

}  // extern "C"
