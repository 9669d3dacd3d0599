// The checked view of an array descriptor that the array routines share.
// C++ only; nothing here is exported.
#ifndef ADCMETA_H_INCLUDED
#define ADCMETA_H_INCLUDED

#include <cstdint>

#include "admeta.h"

namespace adcmeta {

constexpr int32_t kMaxDims = 19;

// A descriptor found for a value and checked: sizes against the dimension
// count, extents not negative, the element count without overflow.  The
// bytes are copied, so a descriptor at any address is read safely.
struct Shape {
    bool from_rows = false;
    int32_t n = 0;  // dimensions
    bool vector = false;
    bool column = false;
    int32_t prefix = 0;
    int32_t element_length = 0;
    int16_t element_type = 0;  // as stored (rows: row 0's row_type)
    int16_t element_prec = 0;
    int16_t element_collation = 0;
    int32_t data_size = 0;  // descriptor: as stored; rows: count x length
    // By dimension k (0 innermost); only the first n are set.
    int64_t lower[kMaxDims];
    int64_t extent[kMaxDims];
    int64_t count = 0;  // product of the extents
    // The descriptor's own bytes and where they were.
    const unsigned char *raw = nullptr;
    int32_t raw_size = 0;  // MetaDescriptor: its size field; rows: n x 332
    int32_t rows_available = 0;
    MetaDescriptor md;  // read from a MetaDescriptor: its header and n entries
};

// Finds and checks the descriptor of value (the rule every accessor
// follows).  accept: 1 also takes usertype rows, 2 also takes a byte value
// when a descriptor operand is given.
int32_t find(AdfControlBlock *cb, DataValue *value, DataValue *descriptor, Shape &shape,
             int accept = 0);

// A descriptor operand read as a MetaDescriptor whatever its length.
int32_t find_descriptor(AdfControlBlock *cb, DataValue *descriptor, Shape &shape);

// Copy of row r of a shape read from rows (r < rows_available).
DimensionRow row(const Shape &shape, int32_t r);

// Records code with no parameter, after bp_meta; the status.
int32_t fail(AdfControlBlock *cb, int32_t code, const char *unit, int32_t line);
// 0x22076 with the i16 id.
int32_t fail_type(AdfControlBlock *cb, int32_t id, const char *unit, int32_t line);
// 0x22077 with "VECTOR" or "ARRAY".
int32_t fail_shape(AdfControlBlock *cb, bool vector, const char *unit, int32_t line);

// Bytes of the value after the prefix that the elements may use: the
// value's length less the prefix and a nullable value's null byte.
// 0x29999 when the elements the shape counts do not fit.
int32_t check_fits(AdfControlBlock *cb, const Shape &shape, const DataValue *value,
                   const char *unit, int32_t line);

// The session's output-format group: saved, set to the fixed widths of
// array text (i1 4, i2 6, i4 12, i8 22, f4 16 with 9 digits, f8 24 with
// 17, both float styles 'l') and restored when the guard goes, on every
// path.
class FormatGuard {
public:
    explicit FormatGuard(AdfControlBlock *cb) : cb_(cb)
    {
        save();
        cb->i1_width = 4;
        cb->i2_width = 6;
        cb->i4_width = 12;
        cb->i8_width = 22;
        cb->f4_width = 16;
        cb->f8_width = 24;
        cb->f4_prec = 9;
        cb->f8_prec = 17;
        cb->f4_style = 'l';
        cb->f8_style = 'l';
    }
    ~FormatGuard()
    {
        cb_->i1_width = i1_;
        cb_->i2_width = i2_;
        cb_->i4_width = i4_;
        cb_->i8_width = i8_;
        cb_->f4_width = f4w_;
        cb_->f8_width = f8w_;
        cb_->f4_prec = f4p_;
        cb_->f8_prec = f8p_;
        cb_->f4_style = f4s_;
        cb_->f8_style = f8s_;
    }
    FormatGuard(const FormatGuard &) = delete;
    FormatGuard &operator=(const FormatGuard &) = delete;

private:
    void save()
    {
        i1_ = cb_->i1_width;
        i2_ = cb_->i2_width;
        i4_ = cb_->i4_width;
        i8_ = cb_->i8_width;
        f4w_ = cb_->f4_width;
        f8w_ = cb_->f8_width;
        f4p_ = cb_->f4_prec;
        f8p_ = cb_->f8_prec;
        f4s_ = cb_->f4_style;
        f8s_ = cb_->f8_style;
    }
    AdfControlBlock *cb_;
    int32_t i1_ = 0, i2_ = 0, i4_ = 0, i8_ = 0, f4w_ = 0, f8w_ = 0, f4p_ = 0, f8p_ = 0;
    char f4s_ = 0, f8s_ = 0;
};

// Restores the session's string_truncation when it goes.
class TruncGuard {
public:
    TruncGuard(AdfControlBlock *cb, uint16_t option) : cb_(cb), saved_(cb->string_truncation)
    {
        cb->string_truncation = option;
    }
    ~TruncGuard() { cb_->string_truncation = saved_; }
    TruncGuard(const TruncGuard &) = delete;
    TruncGuard &operator=(const TruncGuard &) = delete;

private:
    AdfControlBlock *cb_;
    uint16_t saved_;
};

}  // namespace adcmeta

#endif
