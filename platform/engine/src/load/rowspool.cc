// Row spool: see rowspool.h.
#include "load/rowspool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zload {

namespace {

// Text and bytes share one layout and differ only in this type byte.
enum : unsigned char { kNull = 0, kInt = 1, kReal = 2, kText = 3, kBlob = 4 };

void put_u32(unsigned char *p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t get_u32(const unsigned char *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Unsigned LEB128: 7 bits a byte, low bits first, the high bit set on
// every byte but the last.
constexpr size_t kMaxLeb128 = 10;
// The caller leaves kMaxLeb128 bytes of room, enough for any 64-bit value. Example: 300 becomes
// 0xAC 0x02, that is, the low seven bits 0x2C with the high bit set, then 300 >> 7 = 2.
size_t put_leb128(unsigned char *p, uint64_t v)
{
    size_t n = 0;
    while (v >= 0x80) {
        p[n++] = static_cast<unsigned char>(v | 0x80);
        v >>= 7;
    }
    p[n++] = static_cast<unsigned char>(v);
    return n;
}
// p moves past every byte read, also when false is returned.
bool get_leb128(const unsigned char *&p, const unsigned char *end, uint64_t *out)
{
    uint64_t v = 0;
    for (unsigned shift = 0; p < end && shift < 64; shift += 7) {
        const unsigned char b = *p++;
        const uint64_t bits = b & 0x7f;
        // At shift 63 only one bit of the byte still fits in 64 bits, so a larger value is
        // refused.
        if (shift == 63 && bits > 1) return false;
        v |= bits << shift;
        if (!(b & 0x80)) {
            *out = v;
            return true;
        }
    }
    // Reached when the input ends before a byte without the high bit, or after ten bytes.
    return false;
}

// Reads one value at *p (before end); false when it is malformed.
bool get_value(const unsigned char *&p, const unsigned char *end, Value *out)
{
    if (p >= end) return false;
    const unsigned char type = *p++;
    *out = Value{};
    // *out was reset just above, so no field of an earlier value stays behind.
    switch (type) {
        case kNull: return true;
        case kInt:
            if (end - p < 8) return false;
            out->type = Value::Int;
            std::memcpy(&out->i, p, 8);
            p += 8;
            return true;
        case kReal:
            if (end - p < 8) return false;
            out->type = Value::Real;
            std::memcpy(&out->d, p, 8);
            p += 8;
            return true;
        case kText:
        case kBlob: {
            if (end - p < 4) return false;
            const uint32_t n = get_u32(p);
            p += 4;
            if (static_cast<size_t>(end - p) < n) return false;
            // Text and bytes both become Value::Text, with bytes marked by blob. p points into the
            // payload, which must outlive the value.
            out->type = Value::Text;
            out->blob = type == kBlob;
            out->p = reinterpret_cast<const char *>(p);
            out->n = n;
            p += n;
            return true;
        }
        default: return false;
    }
}

}  // namespace

bool parse_spool_header(const unsigned char *bytes, SpoolHeader *out)
{
    // bytes must hold kSpoolHeaderSize bytes. Only the four known kinds pass, and a payload above
    // kSpoolMaxBlockBytes is refused.
    if (get_u32(bytes) != kSpoolMagic) return false;
    const uint32_t kind = get_u32(bytes + 4);
    if (kind != static_cast<uint32_t>(SpoolBlock::Columns) &&
        kind != static_cast<uint32_t>(SpoolBlock::Rows) &&
        kind != static_cast<uint32_t>(SpoolBlock::File) &&
        kind != static_cast<uint32_t>(SpoolBlock::Notes))
        return false;
    out->kind = static_cast<SpoolBlock>(kind);
    out->bytes = get_u32(bytes + 8);
    out->rows = get_u32(bytes + 12);
    return out->bytes <= kSpoolMaxBlockBytes;
}

size_t SpoolWriter::value_size(const Value &v)
{
    // These numbers must match what put_value writes, since it writes without bounds checks into
    // room sized by them: 9 for an integer, a real or text that is an exact integer, 5 plus the
    // length for other text, and 1 for null.
    switch (v.type) {
        case Value::Int:
        case Value::Real: return 9;
        case Value::Text: return v.exact_int ? 9 : 5 + v.n;
        default: return 1;
    }
}

void SpoolWriter::put_value(const Value &v)
{
    unsigned char *p = buf_.data() + used_;
    switch (v.type) {
        case Value::Int:
            *p = kInt;
            std::memcpy(p + 1, &v.i, 8);
            used_ += 9;
            return;
        case Value::Real:
            *p = kReal;
            std::memcpy(p + 1, &v.d, 8);
            used_ += 9;
            return;
        case Value::Text:
            // Text that is exactly an integer is stored as the integer the
            // table would make of it.
            if (v.exact_int) {
                *p = kInt;
                std::memcpy(p + 1, &v.i, 8);
                used_ += 9;
                return;
            }
            *p = v.blob ? kBlob : kText;
            put_u32(p + 1, v.n);
            // An empty text passes no pointer to memcpy.
            if (v.n) std::memcpy(p + 5, v.p, v.n);
            used_ += 5 + v.n;
            return;
        default: *p = kNull; used_ += 1;
    }
}

// Writes one block (its header room filled in here) to the descriptor.
bool SpoolWriter::write_out(unsigned char *block, size_t size, SpoolBlock kind, uint32_t rows)
{
    // Fills the first kSpoolHeaderSize bytes, which buf_ and notes_ keep free for the header.
    put_u32(block, kSpoolMagic);
    put_u32(block + 4, static_cast<uint32_t>(kind));
    put_u32(block + 8, static_cast<uint32_t>(size - kSpoolHeaderSize));
    put_u32(block + 12, rows);
    // The gate sees the count from before this block, so a reader can hold the writer until it has
    // read that far.
    if (gate_) gate_(gate_ctx_, written_);
    const unsigned char *p = block;
    size_t left = size;
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes is taken as EIO so the loop cannot spin. failed_ stays set
        // afterwards, so every later call refuses.
        if (n <= 0) {
            errno_ = n < 0 ? errno : EIO;
            error_ = std::string("cannot write the spool: ") + std::strerror(errno_);
            failed_ = true;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
        // written_ is counted per partial write, so it matches what reached the descriptor even
        // when a write fails midway.
        written_ += static_cast<uint64_t>(n);
    }
    return true;
}

// Writes the block being filled; the notes of a Rows block go first.
bool SpoolWriter::write_block(SpoolBlock kind, uint32_t rows)
{
    // The reader decodes a Notes block for the Rows block right after it, so the notes must go out
    // first.
    if (kind == SpoolBlock::Rows && noted_rows_ > 0) {
        if (!write_out(notes_.data(), notes_.size(), SpoolBlock::Notes, noted_rows_)) return false;
        // notes_ is shrunk back to its header room rather than emptied, so append's measure of
        // pending notes then reads 0.
        notes_.resize(kSpoolHeaderSize);
        noted_rows_ = 0;
    }
    if (!write_out(buf_.data(), used_, kind, rows)) return false;
    used_ = kSpoolHeaderSize;
    block_rows_ = 0;
    // With block_record_ at 0, the next block's first row gives its distance from 0.
    block_record_ = 0;
    return true;
}

bool SpoolWriter::begin(const std::vector<std::string> &names, size_t row_columns,
                        std::span<const Value> constants)
{
    if (began_ || failed_ || row_columns > names.size() ||
        constants.size() != names.size() - row_columns) {
        error_ = "the spool cannot take these columns";
        failed_ = true;
        return false;
    }
    size_t size = kSpoolHeaderSize + 8;
    for (const std::string &n : names) size += 4 + n.size();
    for (const Value &v : constants) size += value_size(v);
    if (size - kSpoolHeaderSize > kSpoolMaxBlockBytes) {
        error_ = "the spool cannot take these columns";
        failed_ = true;
        return false;
    }
    // One buffer serves every block. It holds at least the block size plus the header, and more if
    // the Columns block needs it.
    buf_.resize(std::max(size, kSpoolHeaderSize + kSpoolBlockBytes));
    used_ = kSpoolHeaderSize;
    put_u32(buf_.data() + used_, static_cast<uint32_t>(names.size()));
    put_u32(buf_.data() + used_ + 4, static_cast<uint32_t>(row_columns));
    used_ += 8;
    for (const std::string &n : names) {
        put_u32(buf_.data() + used_, static_cast<uint32_t>(n.size()));
        std::memcpy(buf_.data() + used_ + 4, n.data(), n.size());
        used_ += 4 + n.size();
    }
    for (const Value &v : constants) put_value(v);
    row_columns_ = row_columns;
    began_ = true;
    return write_block(SpoolBlock::Columns, 0);
}

bool SpoolWriter::begin_file(std::string_view name)
{
    if (!began_ || failed_) {
        if (!failed_) error_ = "the spool has no columns yet";
        failed_ = true;
        return false;
    }
    if (name.size() > kSpoolMaxBlockBytes) {
        error_ = "the file name is too long for the spool";
        failed_ = true;
        return false;
    }
    // Pending rows go out first, so a File block separates one file's rows from the next;
    // write_block also restarts the record distances.
    if (block_rows_ > 0 && !write_block(SpoolBlock::Rows, block_rows_)) return false;
    if (kSpoolHeaderSize + name.size() > buf_.size()) buf_.resize(kSpoolHeaderSize + name.size());
    if (!name.empty()) std::memcpy(buf_.data() + used_, name.data(), name.size());
    used_ += name.size();
    return write_block(SpoolBlock::File, 0);
}

void SpoolWriter::put_notes(std::span<const std::string> notes)
{
    if (notes_.empty()) notes_.resize(kSpoolHeaderSize);
    size_t at = notes_.size();
    notes_.resize(at + 2 * kMaxLeb128);
    // block_rows_ is the index the appended row will take, because put_notes runs before that row
    // is counted. Room for two full LEB128 numbers is made, then trimmed to what they used.
    at += put_leb128(notes_.data() + at, block_rows_);
    at += put_leb128(notes_.data() + at, notes.size());
    notes_.resize(at);
    for (const std::string &line : notes) {
        unsigned char n[4];
        put_u32(n, static_cast<uint32_t>(line.size()));
        notes_.insert(notes_.end(), n, n + 4);
        notes_.insert(notes_.end(), line.begin(), line.end());
    }
    ++noted_rows_;
}

bool SpoolWriter::append(std::span<const Value> row, uint64_t record,
                         std::span<const std::string> notes)
{
    if (!began_ || failed_ || row.size() != row_columns_) {
        if (!failed_) error_ = "the row does not match the spool's columns";
        failed_ = true;
        return false;
    }
    // kMaxLeb128 bounds the record distance, so the room reserved is never too small.
    size_t size = kMaxLeb128;  // the record, at most
    for (const Value &v : row) size += value_size(v);
    // A row's notes and what a block holds before it stays within a block.
    size_t notes_size = 0;
    if (!notes.empty()) {
        notes_size = 2 * kMaxLeb128;
        for (const std::string &line : notes) notes_size += 4 + line.size();
    }
    if (size > kSpoolMaxBlockBytes || notes_size > kSpoolMaxBlockBytes - kSpoolBlockBytes) {
        error_ = "the row is too large for the spool";
        failed_ = true;
        return false;
    }
    // When a row does not fit, or the row count would pass UINT32_MAX, the pending rows are
    // written first. A single row larger than the buffer grows it.
    if (used_ + size > buf_.size() || block_rows_ == UINT32_MAX) {
        if (block_rows_ > 0 && !write_block(SpoolBlock::Rows, block_rows_)) return false;
        if (kSpoolHeaderSize + size > buf_.size()) buf_.resize(kSpoolHeaderSize + size);
    }
    // Compared with the current block's last record after any write above. Record 0 is always
    // refused, since block_record_ is never below 0.
    if (record <= block_record_) {
        error_ = "the rows are not in the order of their records";
        failed_ = true;
        return false;
    }
    // The notes go first so put_notes sees the row's index before block_rows_ grows.
    if (!notes.empty()) put_notes(notes);
    // Example: records 5, 6 and 9 in a fresh block are written as 4, 0 and 2, one byte each.
    used_ += put_leb128(buf_.data() + used_, record - block_record_ - 1);
    block_record_ = record;
    for (const Value &v : row) put_value(v);
    ++block_rows_;
    ++rows_;
    const size_t noted = notes_.empty() ? 0 : notes_.size() - kSpoolHeaderSize;
    // The block is written once its rows and the pending notes together reach kSpoolBlockBytes.
    if (used_ - kSpoolHeaderSize + noted >= kSpoolBlockBytes)
        return write_block(SpoolBlock::Rows, block_rows_);
    return true;
}

bool SpoolWriter::flush()
{
    if (failed_) return false;
    // Before begin this returns false; after it, with no pending rows, it returns true.
    if (!began_ || block_rows_ == 0) return began_;
    return write_block(SpoolBlock::Rows, block_rows_);
}

bool decode_spool_columns(std::span<const unsigned char> payload, std::vector<std::string> *names,
                          size_t *row_columns, std::vector<Value> *constants, std::string *err)
{
    const unsigned char *p = payload.data(), *end = p + payload.size();
    auto bad = [&] {
        if (err) *err = "its column block is malformed";
        return false;
    };
    if (end - p < 8) return bad();
    const uint32_t count = get_u32(p), carried = get_u32(p + 4);
    p += 8;
    // At least one column is needed, and the carried columns cannot outnumber all columns.
    // Refusing a count larger than the payload keeps assign below from taking a corrupt size.
    if (count == 0 || carried > count || count > payload.size()) return bad();
    names->clear();
    for (uint32_t k = 0; k < count; ++k) {
        if (end - p < 4) return bad();
        const uint32_t n = get_u32(p);
        p += 4;
        if (static_cast<size_t>(end - p) < n) return bad();
        names->emplace_back(reinterpret_cast<const char *>(p), n);
        p += n;
    }
    // Each column after the carried ones has one constant.
    constants->assign(count - carried, Value{});
    for (Value &v : *constants)
        if (!get_value(p, end, &v)) return bad();
    // Bytes left after the constants make the block malformed.
    if (p != end) return bad();
    *row_columns = carried;
    return true;
}

bool decode_spool_notes(std::span<const unsigned char> payload, uint32_t noted, uint32_t block_rows,
                        SpoolNotes *out)
{
    out->clear();
    const unsigned char *p = payload.data(), *end = p + payload.size();
    // Each noted row takes 2 bytes at least, each line 4.
    if (noted == 0 || noted > payload.size() / 2) return false;
    for (uint32_t k = 0; k < noted; ++k) {
        uint64_t row = 0, lines = 0;
        if (!get_leb128(p, end, &row) || !get_leb128(p, end, &lines)) return false;
        // Each row index must lie inside the Rows block and be above the one before. Each noted
        // row needs at least one line, and a line count larger than the four-byte lengths that
        // could still fit is refused before any line is read.
        if (row >= block_rows || (k > 0 && row <= out->rows.back()) || lines == 0 ||
            lines > static_cast<uint64_t>(end - p) / 4)
            return false;
        for (uint64_t l = 0; l < lines; ++l) {
            if (end - p < 4) return false;
            const uint32_t n = get_u32(p);
            p += 4;
            if (static_cast<size_t>(end - p) < n) return false;
            out->lines.emplace_back(reinterpret_cast<const char *>(p), n);
            p += n;
        }
        out->rows.push_back(static_cast<uint32_t>(row));
        // ends is cumulative, so row k's lines run from first(k) up to ends[k].
        out->ends.push_back(out->lines.size());
    }
    return p == end;
}

bool SpoolRows::next(std::span<Value> out, uint64_t *record)
{
    if (malformed_) return false;
    uint64_t gap = 0;
    // The check keeps record_ + gap + 1 from wrapping. Reading past the end also fails here and
    // sets malformed_, so callers stop by the header's row count or by at_end().
    if (out.size() != columns_ || !get_leb128(p_, end_, &gap) || gap >= UINT64_MAX - record_) {
        malformed_ = true;
        return false;
    }
    // Example: after record 6, a gap of 2 gives record 9.
    record_ += gap + 1;
    *record = record_;
    for (Value &v : out)
        if (!get_value(p_, end_, &v)) {
            // malformed_ stays set, so every later call returns false at once; out may still hold
            // the values read before the bad one.
            malformed_ = true;
            return false;
        }
    return true;
}

}  // namespace zload
