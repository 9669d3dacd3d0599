// Row spool of the load core: converted rows written once, in blocks, to a
// file descriptor, and read back block by block in the same order. A load
// that hands its rows to another process (a datastream) writes them here
// instead of into a table; the process that owns the table decodes them
// into the same values and inserts them.
//
// A spool is a sequence of blocks. Each block starts with a 16-byte header
// in native byte order: magic, kind, payload bytes, rows. The first block
// (kind Columns) names the columns written: the count of all columns, the
// count of those that each row carries, every name (u32 length, bytes),
// then one value for each of the other columns (constants shared by every
// row). A block of kind File names the input file (as rejected-row lines
// name it) of the rows after it. Every block of kind Rows holds whole
// rows: each row is its record number in that file, then its values. The
// record numbers of a file's rows grow: a row gives the distance from the
// record of the row before it in the block (the first row: from 0), less
// one, as an unsigned LEB128 number (one byte for consecutive records).
// A value is one type byte (0 null, 1 integer, 2 real, 3 text, 4 bytes),
// then 8 bytes of integer or real, or a u32 length and the bytes.
//
// A block of kind Notes holds the notes of rows of the Rows block right
// after it (the lines a load tells about a value of a row once the table
// stores the row: a value cut under the "warn" setting): for each noted
// row, in row order, its index in that block (from 0) and the count of its
// lines as unsigned LEB128 numbers, then each line (u32 length, bytes);
// the header's rows field counts the noted rows. A spool without notes has
// no such block. A Notes block and its Rows block together hold what one
// Rows block would: about the block size.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "load/convert.h"

namespace zload {

inline constexpr uint32_t kSpoolMagic = 0x5053504b;  // "KPSP" on a little-endian machine
inline constexpr size_t kSpoolHeaderSize = 16;
// Rows are written when a block's payload reaches this size.
inline constexpr size_t kSpoolBlockBytes = 1u << 20;
// No block of a spool is larger (a reader refuses one that claims more).
inline constexpr uint32_t kSpoolMaxBlockBytes = 1u << 30;

enum class SpoolBlock : uint32_t { Columns = 1, Rows = 2, File = 3, Notes = 4 };

struct SpoolHeader {
    SpoolBlock kind = SpoolBlock::Rows;
    uint32_t bytes = 0;  // payload bytes after the header
    uint32_t rows = 0;   // Rows: rows in the payload; Notes: the rows noted
};

// Reads a block header; false when it is not one.
bool parse_spool_header(const unsigned char *bytes, SpoolHeader *out);

class SpoolWriter {
public:
    explicit SpoolWriter(int fd) : fd_(fd) {}  // the descriptor stays the caller's
    SpoolWriter(const SpoolWriter &) = delete;
    SpoolWriter &operator=(const SpoolWriter &) = delete;

    // Writes the Columns block: names of every column written, the first
    // row_columns of them carried by each row, the others given constants.
    bool begin(const std::vector<std::string> &names, size_t row_columns,
               std::span<const Value> constants);
    // Starts the rows of another input file: the rows added so far are
    // written out, then a File block with its name.
    bool begin_file(std::string_view name);
    // Adds one row (row_columns values) of the given record of the current
    // file, after the rows of earlier records, with its notes (lines told
    // only if the table stores the row); a full block is written out.
    bool append(std::span<const Value> row, uint64_t record,
                std::span<const std::string> notes = {});
    // Writes the rows not yet written.
    bool flush();

    // Called before each block is written with the bytes written so far:
    // the spool's reader may make the writer wait there until it has
    // caught up.
    using Gate = void (*)(void *ctx, uint64_t written);
    void set_gate(Gate gate, void *ctx)
    {
        gate_ = gate;
        gate_ctx_ = ctx;
    }

    uint64_t rows() const { return rows_; }
    uint64_t written() const { return written_; }
    bool began() const { return began_; }
    // After a failure: what failed, and the errno of a failed write (0: none).
    const std::string &error() const { return error_; }
    int error_number() const { return errno_; }

private:
    bool write_block(SpoolBlock kind, uint32_t rows);
    bool write_out(unsigned char *block, size_t size, SpoolBlock kind, uint32_t rows);
    void put_notes(std::span<const std::string> notes);
    void put_value(const Value &v);
    static size_t value_size(const Value &v);

    int fd_;
    std::vector<unsigned char> buf_;  // header room, then the payload
    size_t used_ = kSpoolHeaderSize;
    uint32_t block_rows_ = 0;
    uint64_t block_record_ = 0;  // record of the block's last row (0: none)
    // The Notes block of the rows not yet written: header room, then the
    // payload (empty until a row has notes).
    std::vector<unsigned char> notes_;
    uint32_t noted_rows_ = 0;
    size_t row_columns_ = 0;
    uint64_t rows_ = 0;
    uint64_t written_ = 0;  // bytes written to the descriptor
    Gate gate_ = nullptr;
    void *gate_ctx_ = nullptr;
    bool began_ = false;
    bool failed_ = false;
    std::string error_;
    int errno_ = 0;
};

// Decodes the payload of a Columns block. The constants' text points into
// the payload.
bool decode_spool_columns(std::span<const unsigned char> payload, std::vector<std::string> *names,
                          size_t *row_columns, std::vector<Value> *constants, std::string *err);

// The notes of a Rows block, decoded from the Notes block before it: the
// k-th noted row is the block's row rows[k], and its lines are
// lines[first(k)] up to lines[ends[k]]; the lines point into the Notes
// block's payload.
struct SpoolNotes {
    std::vector<uint32_t> rows;
    std::vector<size_t> ends;
    std::vector<std::string_view> lines;
    size_t first(size_t k) const { return k ? ends[k - 1] : 0; }
    void clear()
    {
        rows.clear();
        ends.clear();
        lines.clear();
    }
};

// Decodes the payload of a Notes block that counts `noted` rows, for a Rows
// block of block_rows rows; false when it is malformed: another count of
// noted rows, a row without lines, rows not in order or not in the block,
// a line past the payload, bytes after the last row.
bool decode_spool_notes(std::span<const unsigned char> payload, uint32_t noted, uint32_t block_rows,
                        SpoolNotes *out);

// Decodes the rows of a Rows block one after the other (as many as its
// header counts); each row's text points into the payload.
class SpoolRows {
public:
    SpoolRows(std::span<const unsigned char> payload, size_t row_columns)
        : p_(payload.data()), end_(payload.data() + payload.size()), columns_(row_columns)
    {}
    // true: out (row_columns values) holds the next row and *record its
    // record number; false at a malformed value or past the end of the
    // payload.
    bool next(std::span<Value> out, uint64_t *record);
    bool malformed() const { return malformed_; }
    bool at_end() const { return p_ == end_; }

private:
    const unsigned char *p_;
    const unsigned char *end_;
    size_t columns_;
    uint64_t record_ = 0;  // of the row read last
    bool malformed_ = false;
};

}  // namespace zload
