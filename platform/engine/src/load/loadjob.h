// One load of the load core: reads input files, maps their fields to the
// table's columns, converts each field and writes the rows, counting and
// describing the rejected ones. The engine library's load calls drive it:
// set-up, then per file start_file and next until 0, then finish.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "load/convert.h"
#include "load/rejects.h"
#include "load/rowspool.h"
#include "load/rowwriter.h"
#include "load/textreader.h"

namespace zload {

struct LoadSpec {
    std::string table;            // the SQLite table
    std::vector<Column> columns;  // every column of the table, in table order
    // Per column: the default loaded when the attribute list leaves the
    // column out (has_default false: the table's own default applies).
    std::vector<std::string> default_text;
    std::vector<bool> has_default;
    // Attribute list: for each input field in order, the column it loads
    // (an empty name skips the field). Without one, the fields load the
    // columns in table order.
    bool has_attributes = false;
    std::vector<std::string> attributes;
    bool ignfirst = false;  // the first field of each record is skipped
    bool ignlast = false;   // the last field of each record is skipped
    ReaderOptions reader;   // skip_records applies to each file; max_records to the whole load
    ConvertSettings convert;
    size_t kept_reject_lines = kDefaultKeptRejectLines;
    RejectSink reject_sink = nullptr;  // sees every rejected-row line
    void *reject_sink_ctx = nullptr;
};

// The table's columns by name, case ignored (as the attribute list, the
// date formats and the defaults name them): the first column of a name
// wins. Built once, each look-up costs the name's length.
class ColumnLookup {
public:
    explicit ColumnLookup(const std::vector<Column> &columns);
    int find(std::string_view name) const;  // the column's index, or -1

private:
    std::unordered_map<std::string, int> index_;
};

// Splits an attribute list "a,,b" (engine form: comma-separated names,
// empty for a skipped field; names may be double-quoted with doubled
// inner quotes).
bool parse_attribute_list(std::string_view text, std::vector<std::string> *out, std::string *err);

// Hands the engine form of a date-format list to the load's columns: a
// column's own formats, else the formats given for every column, go to
// each date, time and timestamp column. A named column must exist and be
// of a date kind.
bool apply_date_formats(std::string_view list, LoadSpec *spec, std::string *err);

class LoadJob {
public:
    // Checks the columns and the mapping, converts the defaults, and opens
    // the row writer (and its savepoint) on the caller's connection.
    bool setup(sqlite3 *db, LoadSpec spec, std::string *err);
    // The same, but the rows go to a spool (which stays the caller's): no
    // table sees them here, so no row is refused on writing.
    bool setup(SpoolWriter *spool, LoadSpec spec, std::string *err);

    // Starts reading one input; name is used in error lines.
    bool start_file(std::string_view name, ReadFn read, void *ctx, std::string *err);

    // Processes up to max_records records of the current input: the number
    // processed (> 0), 0 at its end, -1 when the load cannot go on (error()).
    // Every row of those records is written (or rejected) when it returns.
    // With a reject limit it stops right after the record whose reject
    // reaches the limit: no record after it is counted or written.
    long next(uint64_t max_records);
    void set_reject_limit(uint64_t limit) { reject_limit_ = limit; }  // 0: none

    // keep: the rows stay in the caller's transaction; otherwise this load's
    // rows are undone.
    bool finish(bool keep, std::string *err);

    // Drops the load without touching the database again (its connection is
    // gone; closing the connection has undone the rows).
    void abandon();

    // Records whose loaded fields are not valid UTF-8 are rejected.
    void set_check_utf8(bool on) { check_utf8_ = on; }
    // The input's invalid UTF-8 is replaced by this text. The reader of the
    // input replaces it in what it reads; the bytes that escapes make are
    // replaced here, in the fields of character columns.
    void set_substitute(std::string_view text, bool on)
    {
        substitute_.assign(text);
        substituting_ = on;
    }

    bool limit_reached() const
    {
        return spec_.reader.max_records && records_ >= spec_.reader.max_records;
    }
    uint64_t loaded() const { return loaded_; }
    uint64_t rejected() const { return rejects_ ? rejects_->count() : 0; }
    const RejectLog &rejects() const { return *rejects_; }
    const ConvertCounters &counters() const { return counters_; }
    const std::string &error() const { return error_; }

private:
    void reject_record(std::string_view reason);
    bool at_reject_limit() const { return reject_limit_ && rejects_->count() >= reject_limit_; }
    bool flush(long *n, bool background = false);
    bool report_written(long *n);
    bool prepare(sqlite3 *db, SpoolWriter *spool, LoadSpec spec, std::string *err);
    bool is_open() const { return spool_ != nullptr || writer_.is_open(); }

    LoadSpec spec_;
    RowWriter writer_;
    SpoolWriter *spool_ = nullptr;  // set: the rows go there, not to writer_
    std::unique_ptr<RejectLog> rejects_;
    std::unique_ptr<TextReader> reader_;
    std::string file_;
    size_t expected_fields_ = 0;
    std::vector<int> field_to_slot_;  // per input field: the row slot, or -1
    std::vector<int> slot_column_;    // per row slot: the column index
    std::vector<ColumnState> states_;
    std::vector<Value> values_;
    ConvertCounters counters_;
    std::string reason_;
    std::string note_;  // what a converter says of a value it cut
    // The notes of a record (column, note), told once its row is written.
    using Notes = std::vector<std::pair<std::string_view, std::string>>;
    void tell_notes(uint64_t record, Notes &notes);
    Notes record_notes_;                   // of the record being converted
    std::vector<std::string> note_lines_;  // their lines, for the spool
    std::string wmsg_;
    std::string error_;
    uint64_t loaded_ = 0;
    uint64_t records_ = 0;  // records returned over all files
    bool check_utf8_ = false;
    bool substituting_ = false;
    std::string substitute_;
    uint64_t reject_limit_ = 0;
    // Per staged row: its record number, the conversion counters as they
    // were once it was converted, and its notes; the same of the rows of
    // the stage written last, until that stage is reported.
    std::vector<uint64_t> staged_records_;
    std::vector<ConvertCounters> staged_counters_;
    std::vector<Notes> staged_notes_;
    std::vector<uint64_t> written_records_;
    std::vector<ConvertCounters> written_counters_;
    std::vector<Notes> written_notes_;
    bool unreported_ = false;  // the stage written last is not reported yet
};

}  // namespace zload
