// One load: see loadjob.h.
#include "load/loadjob.h"

#include <cctype>

namespace zload {

namespace {

// A name as the look-up compares it: two names of one length are the same
// name when their bytes are the same after tolower, up to a NUL in both
// (strncasecmp's test).
std::string folded(std::string_view name)
{
    // The key keeps the name's length and stays NUL from the first NUL on, so "Ab\0x" and "aB\0y"
    // give the same key, while "ab" and "ab\0" do not, because their lengths differ.
    std::string key(name.size(), '\0');
    for (size_t i = 0; i < name.size() && name[i] != '\0'; ++i)
        key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    return key;
}

}  // namespace

ColumnLookup::ColumnLookup(const std::vector<Column> &columns)
{
    index_.reserve(columns.size());
    // emplace leaves an existing key alone, so when two columns fold to the same key, the earlier
    // index stays and the later column cannot be found by name.
    for (size_t k = 0; k < columns.size(); ++k)
        index_.emplace(folded(columns[k].name), static_cast<int>(k));  // the first one stays
}

int ColumnLookup::find(std::string_view name) const
{
    // The name is folded the same way as the stored keys, so any mix of cases finds the column.
    auto it = index_.find(folded(name));
    return it == index_.end() ? -1 : it->second;
}

bool parse_attribute_list(std::string_view text, std::vector<std::string> *out, std::string *err)
{
    out->clear();
    // Each pass reads one name up to a comma or the end and pushes it, even when it is empty:
    // "a,,b" gives {"a", "", "b"}, "a," gives {"a", ""}, and empty text gives {""}.
    size_t i = 0;
    for (;;) {
        std::string name;
        while (i < text.size() && text[i] == ' ') ++i;
        // A quoted name keeps its inner spaces and commas exactly; only the leading spaces were
        // skipped.
        if (i < text.size() && text[i] == '"') {
            ++i;
            for (;;) {
                // Reaching the end of the text before the closing quote fails the whole list.
                if (i >= text.size()) {
                    if (err) *err = "unterminated quoted name in the attribute list";
                    return false;
                }
                char c = text[i++];
                if (c == '"') {
                    // Inside quotes, two quotes in a row stand for one quote in the name, so
                    // "x""y" gives x"y.
                    if (i < text.size() && text[i] == '"') {
                        name.push_back('"');
                        ++i;
                        continue;
                    }
                    break;
                }
                name.push_back(c);
            }
            while (i < text.size() && text[i] == ' ') ++i;
            // After the closing quote only spaces may follow before the comma or the end.
            if (i < text.size() && text[i] != ',') {
                if (err) *err = "text after a quoted name in the attribute list";
                return false;
            }
        } else {
            while (i < text.size() && text[i] != ',') name.push_back(text[i++]);
            while (!name.empty() && name.back() == ' ') name.pop_back();
        }
        // Unquoted names reach here with their trailing spaces trimmed and their leading spaces
        // already skipped.
        out->push_back(std::move(name));
        if (i >= text.size()) return true;
        ++i;  // the comma
    }
}

bool apply_date_formats(std::string_view list, LoadSpec *spec, std::string *err)
{
    std::vector<std::pair<std::string, std::string>> items;
    // Every format is compiled and every name checked before any column changes, so on a failure
    // the spec's columns are left as they were.
    if (!parse_date_format_list(list, &items, err)) return false;
    std::vector<DateFormat> general;
    std::vector<std::vector<DateFormat>> own(spec->columns.size());
    const ColumnLookup lookup(spec->columns);
    for (auto &[name, text] : items) {
        DateFormat f;
        if (!compile_date_format(text, &f, err)) return false;
        // An item without a column name holds for every date column that gets no format of its
        // own.
        if (name.empty()) {
            general.push_back(std::move(f));
            continue;
        }
        int k = lookup.find(name);
        if (k < 0) {
            if (err)
                *err = "date format for column '" + name + "', which is not in table '" +
                       spec->table + "'";
            return false;
        }
        // The column must be of a date kind; a format named for any other column fails the list.
        if (!is_date_kind(spec->columns[static_cast<size_t>(k)].kind)) {
            if (err)
                *err = "date format for column '" + name +
                       "', which is not a date, time or timestamp column";
            return false;
        }
        // A column named more than once collects all of its formats, in list order.
        own[static_cast<size_t>(k)].push_back(std::move(f));
    }
    for (size_t k = 0; k < spec->columns.size(); ++k) {
        Column &c = spec->columns[k];
        if (!is_date_kind(c.kind)) continue;
        // A column's own formats replace the general ones entirely, and own_formats records that
        // they were given for this column.
        if (!own[k].empty()) {
            c.formats = std::move(own[k]);
            c.own_formats = true;
        } else if (!general.empty())
            c.formats = general;
    }
    return true;
}

bool LoadJob::setup(sqlite3 *db, LoadSpec spec, std::string *err)
{
    return prepare(db, nullptr, std::move(spec), err);
}

bool LoadJob::setup(SpoolWriter *spool, LoadSpec spec, std::string *err)
{
    // A null spool is refused here, so prepare always gets exactly one of a database or a spool.
    if (!spool) {
        if (err) *err = "no spool for the rows";
        return false;
    }
    return prepare(nullptr, spool, std::move(spec), err);
}

bool LoadJob::prepare(sqlite3 *db, SpoolWriter *spool, LoadSpec spec, std::string *err)
{
    spec_ = std::move(spec);
    // The settings are settled first; they are the ones the defaults below are converted under.
    if (!settle_settings(&spec_.convert, err)) return false;
    // The reject log is created before any check can fail, so at_reject_limit can use it once
    // set-up has succeeded.
    rejects_ = std::make_unique<RejectLog>(spec_.kept_reject_lines);
    rejects_->set_sink(spec_.reject_sink, spec_.reject_sink_ctx);
    auto fail = [&](std::string m) {
        if (err) *err = std::move(m);
        return false;
    };
    if (std::string m = check_reader_options(spec_.reader); !m.empty()) return fail(m);
    const size_t ncol = spec_.columns.size();
    // Padding to the column count lets every column index both vectors, even when the caller gave
    // shorter ones.
    spec_.default_text.resize(ncol);
    spec_.has_default.resize(ncol, false);

    // Input fields: the attribute list or every column, and the fields that
    // ignfirst and ignlast skip.
    std::vector<int> field_col;
    // field_col holds one entry per input field, with -1 for a skipped field. For example,
    // ignfirst, the list "a,,b" and ignlast give {-1, a, -1, b, -1}, so five fields are expected.
    if (spec_.ignfirst) field_col.push_back(-1);
    std::vector<bool> used(ncol, false);
    if (spec_.has_attributes) {
        const ColumnLookup lookup(spec_.columns);
        for (const std::string &a : spec_.attributes) {
            // An empty attribute name skips its field.
            if (a.empty()) {
                field_col.push_back(-1);
                continue;
            }
            int k = lookup.find(a);
            if (k < 0)
                return fail("column '" + a + "' of the attribute list is not in table '" +
                            spec_.table + "'");
            // A column may be loaded by one field only.
            if (used[static_cast<size_t>(k)])
                return fail("column '" + a + "' appears twice in the attribute list");
            used[static_cast<size_t>(k)] = true;
            field_col.push_back(k);
        }
    } else {
        for (size_t k = 0; k < ncol; ++k) {
            used[k] = true;
            field_col.push_back(static_cast<int>(k));
        }
    }
    if (spec_.ignlast) field_col.push_back(-1);
    // Skipped fields count too: a record must have exactly this many fields.
    expected_fields_ = field_col.size();

    std::vector<std::string> names;
    field_to_slot_.assign(field_col.size(), -1);
    slot_column_.clear();
    // Slots are numbered in field order over the loaded fields only. For {-1, a, -1, b, -1},
    // field_to_slot_ is {-1, 0, -1, 1, -1} and slot_column_ is {a, b}.
    for (size_t f = 0; f < field_col.size(); ++f) {
        int k = field_col[f];
        if (k < 0) continue;
        field_to_slot_[f] = static_cast<int>(slot_column_.size());
        slot_column_.push_back(k);
        names.push_back(spec_.columns[static_cast<size_t>(k)].name);
    }
    const size_t nslots = slot_column_.size();
    std::vector<int> constant_cols;
    // A column left out of the mapping that has a default becomes a constant. Its name follows the
    // slot names, so its value is parameter nslots + c of each row.
    for (size_t k = 0; k < ncol; ++k)
        if (!used[k] && spec_.has_default[k]) {
            constant_cols.push_back(static_cast<int>(k));
            names.push_back(spec_.columns[k].name);
        }
    // With no loaded column and no constant there is nothing to insert, so set-up fails.
    if (names.empty()) return fail("no column of table '" + spec_.table + "' is loaded");

    // Only the columns that are loaded or get a constant are checked; the others take the table's
    // own default.
    for (int k : slot_column_)
        if (std::string m = check_column(spec_.columns[static_cast<size_t>(k)]); !m.empty())
            return fail(m);
    for (int k : constant_cols)
        if (std::string m = check_column(spec_.columns[static_cast<size_t>(k)]); !m.empty())
            return fail(m);

    states_.assign(nslots, ColumnState{});
    // The states point into spec_.columns, so that vector must not be resized while the load runs.
    for (size_t s = 0; s < nslots; ++s)
        states_[s].col = &spec_.columns[static_cast<size_t>(slot_column_[s])];
    values_.assign(nslots, Value{});

    ConvertContext ctx{&spec_.convert, &counters_, &reason_};
    // The constants' text lives in their states until they are bound or
    // spooled.
    std::vector<ColumnState> constant_states(constant_cols.size());
    std::vector<Value> constants(constant_cols.size());
    for (size_t c = 0; c < constant_cols.size(); ++c) {
        size_t k = static_cast<size_t>(constant_cols[c]);
        constant_states[c].col = &spec_.columns[k];
        // Each default is converted once, as a non-null field, and a failure names the column and
        // the converter's reason.
        if (!convert_field(constant_states[c], ctx, spec_.default_text[k], false, &constants[c]))
            return fail("default of column '" + spec_.columns[k].name + "': " + reason_);
    }
    if (spool) {
        // spool_ is set only after the spool has begun, so a failed set-up leaves the job closed.
        if (!spool->begin(names, nslots, constants)) return fail(spool->error());
        spool_ = spool;
        return true;
    }
    if (!writer_.open(db, spec_.table, names, nslots, err)) return false;
    for (size_t c = 0; c < constants.size(); ++c) {
        // When a constant cannot be bound, the writer is finished with keep false before the
        // failure is returned.
        if (!writer_.bind_constant(nslots + c, constants[c], err)) {
            writer_.finish(false, nullptr);
            return false;
        }
    }
    return true;
}

bool LoadJob::start_file(std::string_view name, ReadFn read, void *ctx, std::string *err)
{
    if (!is_open()) {
        if (err) *err = "the load is not set up";
        return false;
    }
    file_ = std::string(name);
    ReaderOptions o = spec_.reader;
    // max_records holds for the whole load, so this file may read only what is left of it, never
    // below zero. For example, with a limit of 100 and 70 records already returned, this file gets
    // 30; with 120 returned it gets 0.
    if (o.max_records) o.max_records -= records_ < o.max_records ? records_ : o.max_records;
    // The old reader is dropped before the limit test, so when the limit is used up, next finds no
    // reader and returns 0.
    reader_.reset();
    if (spec_.reader.max_records && o.max_records == 0)
        return true;  // limit used up: nothing to read
    // The spool's reader names this file where the table refuses a row.
    if (spool_ && !spool_->begin_file(file_)) {
        if (err) *err = spool_->error();
        return false;
    }
    reader_ = std::make_unique<TextReader>(o, read, ctx);
    return true;
}

void LoadJob::tell_notes(uint64_t record, Notes &notes)
{
    // The notes are cleared after they are told, so their vector can be reused for the next
    // record.
    for (const auto &[column, note] : notes) rejects_->note(file_, record, column, note);
    notes.clear();
}

void LoadJob::reject_record(std::string_view reason)
{
    // The whole record is rejected, without a column or field text, under the reader's current
    // record number.
    rejects_->reject(file_, reader_->record_number(), {}, reason, {}, false);
}

// Writes the staged rows, after reporting the stage written before; in the
// background when asked, while the next stage is staged (the next flush
// reports it). false: the load cannot go on.
bool LoadJob::flush(long *n, bool background)
{
    // The previous stage is reported before the next is written, so rejects are told in record
    // order.
    if (!report_written(n)) return false;
    if (writer_.staged() == 0) return true;
    // The staged rows' data moves to the written side. The old written vectors, already reported,
    // become the staging buffers.
    staged_records_.swap(written_records_);
    staged_counters_.swap(written_counters_);
    staged_notes_.swap(written_notes_);
    // The rows the table may refuse before the reject limit is reached: the
    // writer stops after the last of them.
    uint64_t refusals = UINT64_MAX;
    // For example, a limit of 10 with 7 rejects lets 3 more rows be refused. At or past the limit,
    // 1 still lets the writer stop at the first refusal.
    if (reject_limit_) refusals = reject_limit_ > rejected() ? reject_limit_ - rejected() : 1;
    writer_.write_stage(refusals, background);
    unreported_ = true;
    // A background write is reported by the next flush; a foreground one is reported at once.
    return background || report_written(n);
}

// Reports the stage written last, once: its stored rows are counted and
// their notes told, its refused rows rejected, in record order. When a
// reject reaches the limit, the rows after it (there and in the stage
// being filled) are dropped as if their records had never been read.
// false: the load cannot go on.
bool LoadJob::report_written(long *n)
{
    if (!unreported_) return true;
    unreported_ = false;
    // The report waits for a background write to end before it reads any outcome.
    writer_.wait();
    const size_t rows = writer_.written_rows();
    for (size_t k = 0; k < rows; ++k) {
        switch (writer_.outcome(k)) {
            case RowWriter::Outcome::Stored:
                ++loaded_;
                tell_notes(written_records_[k], written_notes_[k]);
                break;
            case RowWriter::Outcome::Refused:
                // A refused row's notes are dropped: only stored rows have their notes told.
                written_notes_[k].clear();
                rejects_->reject(file_, written_records_[k], {}, writer_.message(k), {}, false);
                if (at_reject_limit()) {
                    // For example, with 8 rows written, a refusal at k = 2 and 5 rows staged, 5 +
                    // 5 = 10 records are dropped from records_ and from this call's count.
                    const uint64_t dropped = rows - k - 1 + writer_.staged();
                    records_ -= dropped;
                    *n -= static_cast<long>(dropped);
                    // The counters go back to their values once the refused row was converted, so
                    // the dropped rows leave no trace in them.
                    counters_ = written_counters_[k];
                    writer_.clear_staged();
                    return true;
                }
                break;
            case RowWriter::Outcome::Failed:
                // On a failed write the staged rows are dropped and the load ends with error_ set.
                writer_.clear_staged();
                error_ = "writing to table '" + spec_.table + "': " + writer_.message(k);
                return false;
            case RowWriter::Outcome::NotWritten: break;  // after a stop: not reached
        }
    }
    return true;
}

long LoadJob::next(uint64_t max_records)
{
    if (!is_open()) {
        error_ = "the load is not set up";
        return -1;
    }
    // With no reader (the record limit used up) there is nothing to read.
    if (!reader_) return 0;
    ConvertContext ctx{&spec_.convert, &counters_, &reason_, &note_, check_utf8_};
    const size_t batch = writer_.batch_rows();
    const size_t stage = writer_.stage_rows();
    // The per-row vectors are sized to the writer's stage on each call, so the staging index k
    // always fits.
    for (auto *records : {&staged_records_, &written_records_}) records->resize(stage);
    for (auto *counters : {&staged_counters_, &written_counters_}) counters->resize(stage);
    for (auto *notes : {&staged_notes_, &written_notes_}) notes->resize(stage);
    long n = 0;
    // Rejects are told in record order: the staged rows go first. If one of
    // them reaches the reject limit, this record was never read.
    auto reject_now = [&](auto &&tell) {
        // The staged rows are flushed first, so their rejects come before this one. If their
        // report reaches the limit, this record is taken back from both counts.
        if (!flush(&n)) return false;
        if (at_reject_limit()) {
            --n;
            --records_;
        } else {
            tell();
        }
        return true;
    };
    while (static_cast<uint64_t>(n) < max_records && !at_reject_limit()) {
        ReadStatus st = reader_->next();
        if (st == ReadStatus::End) break;
        if (st == ReadStatus::Failed) {
            // The rows before a failed read are written first. If one of them reaches the reject
            // limit, the load stops there without an error.
            if (!flush(&n)) return -1;
            if (at_reject_limit()) break;  // the load stops before this read
            error_ = "reading '" + file_ + "': " + reader_->error();
            return -1;
        }
        ++n;
        ++records_;
        // A record the reader could not split is rejected as a whole.
        if (st == ReadStatus::BadRecord) {
            std::string why = reader_->error();
            if (!reject_now([&] { reject_record(why); })) return -1;
            continue;
        }
        auto fields = reader_->fields();
        // A wrong field count rejects the record; the reason can tell an empty record apart.
        if (fields.size() != expected_fields_) {
            if (!reject_now([&] {
                    reject_record(field_count_reason(fields.size(), expected_fields_,
                                                     reader_->record().empty()));
                }))
                return -1;
            continue;
        }
        // A record of ASCII bytes only needs no check field by field. The
        // record holds its decoded fields: bytes made by escapes are seen.
        const bool non_ascii = (check_utf8_ || (substituting_ && spec_.reader.escapes)) &&
                               !is_ascii(reader_->record());
        const bool check_fields = check_utf8_ && non_ascii;
        const bool substitute_fields = substituting_ && spec_.reader.escapes && non_ascii;
        bool ok = true;
        record_notes_.clear();
        // The loop stops at the first field that fails, so a record is rejected at most once.
        for (size_t f = 0; f < fields.size() && ok; ++f) {
            int slot = field_to_slot_[f];
            if (slot < 0) continue;
            ColumnState &cs = states_[static_cast<size_t>(slot)];
            // Byte values are bytes, not characters: any byte is data.
            if (check_fields && !fields[f].null && !is_byte_kind(cs.col->kind) &&
                !is_valid_utf8(fields[f].view())) {
                if (!reject_now([&] {
                        rejects_->reject(
                            file_, reader_->record_number(), cs.col->name,
                            invalid_utf8_reason(fields[f].view(), !spec_.reader.escapes),
                            fields[f].view(), true);
                    }))
                    return -1;
                ok = false;
                continue;
            }
            std::string_view text = fields[f].view();
            if (substitute_fields && !fields[f].null && !is_byte_kind(cs.col->kind) &&
                !is_valid_utf8(text)) {
                // The substituted text is held in the column's state, so text stays valid until
                // the row is written.
                substitute_invalid_utf8(text, substitute_, &cs.input);
                text = cs.input;
            }
            if (!convert_field(cs, ctx, text, fields[f].null,
                               &values_[static_cast<size_t>(slot)])) {
                if (!reject_now([&] {
                        rejects_->reject(file_, reader_->record_number(), cs.col->name, reason_,
                                         text, !fields[f].null);
                    }))
                    return -1;
                ok = false;
            } else if (!note_.empty()) {
                record_notes_.emplace_back(cs.col->name, std::move(note_));
                note_.clear();
            }
        }
        if (!ok) continue;
        if (spool_) {
            // The row's notes travel with it: whoever stores it tells them.
            note_lines_.clear();
            for (const auto &[column, note] : record_notes_)
                note_lines_.push_back(note_line(file_, reader_->record_number(), column, note));
            if (!spool_->append(values_, reader_->record_number(), note_lines_)) {
                error_ = spool_->error();
                return -1;
            }
            // A row is counted as loaded when the spool accepts it, since no table can refuse it
            // here.
            ++loaded_;
            continue;
        }
        if (batch > 1) {
            const size_t k = writer_.staged();
            staged_records_[k] = reader_->record_number();
            // The counters are snapshotted per row so that a refusal at the reject limit can roll
            // them back.
            staged_counters_[k] = counters_;
            staged_notes_[k].swap(record_notes_);
            record_notes_.clear();
            writer_.stage(values_);
            // A full stage (in rows or in bytes) is written in the
            // background while the next is staged; so are whole batches as
            // soon as the writer is idle.
            const bool ready = writer_.stage_full() || ((k + 1) % batch == 0 && !writer_.writing());
            if (ready && !flush(&n, true)) return -1;
            continue;
        }
        switch (writer_.write(values_, &wmsg_)) {
            case RowWriter::Result::Ok:
                ++loaded_;
                tell_notes(reader_->record_number(), record_notes_);
                break;
            // Rejected here counts as a reject; the loop condition then stops the load at the
            // limit.
            case RowWriter::Result::Rejected: reject_record(wmsg_); break;
            case RowWriter::Result::Failed:
                error_ = "writing to table '" + spec_.table + "': " + wmsg_;
                return -1;
        }
    }
    // This last flush is in the foreground, so every row of the returned records is written or
    // rejected.
    if (!flush(&n)) return -1;
    return n;
}

bool LoadJob::finish(bool keep, std::string *err)
{
    reader_.reset();
    if (spool_) {
        // Kept rows are all written out; the spool's owner decides about them.
        SpoolWriter *spool = spool_;
        spool_ = nullptr;
        if (keep && !spool->flush()) {
            if (err) *err = spool->error();
            return false;
        }
        return true;
    }
    // Without a spool, keep decides whether the writer keeps or undoes this load's rows.
    return writer_.finish(keep, err);
}

void LoadJob::abandon()
{
    reader_.reset();
    // The spool stays the caller's; only the job's pointer to it is dropped.
    spool_ = nullptr;
    writer_.abandon();
}

}  // namespace zload
