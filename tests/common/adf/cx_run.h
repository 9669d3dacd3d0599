// Small compiled expressions for the interpreter's tests: values placed in
// a row area at a base index, an expression built with the builder (which
// adds the NULL pre-instructions) and run segment by segment.
#ifndef CX_RUN_H
#define CX_RUN_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ade.h"
#include "adf.h"

namespace cx_run {

// An operand description.
ExprOperand opnd(int32_t len, int16_t dt, int16_t base, int64_t offset, int16_t prec = 0,
                 int16_t collation = 0);

// A row of values at one base index: each value gets its own 8-aligned slot.
class Row {
public:
    explicit Row(int16_t base, size_t size = 8192);
    // A value of the type holding these bytes; nullable adds the null byte
    // (set when null).
    ExprOperand raw(int16_t dt, std::string_view bytes, bool nullable = false, bool null = false,
                    int16_t prec = 0, int16_t collation = 0);
    ExprOperand i(int64_t v, int32_t len = 4, bool nullable = false, bool null = false);
    ExprOperand f8(double v, bool nullable = false, bool null = false);
    ExprOperand f4(float v, bool nullable = false, bool null = false);
    // A varying value (varchar, text, ...): count, the bytes, then
    // capacity - bytes more bytes of fill.
    ExprOperand var(int16_t dt, std::string_view s, int32_t capacity = -1, bool nullable = false,
                    bool null = false, int16_t collation = 0);
    // A NULL of a nullable type (dt given positive) of len bytes with its null byte.
    ExprOperand null_of(int16_t dt, int32_t len);
    // An area of len bytes (filled with fill) for a result.
    ExprOperand area(int16_t dt, int32_t len, unsigned char fill = 0xEE, int16_t prec = 0);

    unsigned char *at(const ExprOperand &o) { return bytes_.data() + o.opr_offset; }
    template <typename T> T get(const ExprOperand &o) const
    {
        T v;
        std::memcpy(&v, bytes_.data() + o.opr_offset, sizeof v);
        return v;
    }
    std::string str(const ExprOperand &o, int32_t n) const
    {
        return std::string(reinterpret_cast<const char *>(bytes_.data() + o.opr_offset),
                           static_cast<size_t>(n));
    }
    void *data() { return bytes_.data(); }
    int16_t base() const { return base_; }

private:
    int64_t take(size_t n);
    int16_t base_;
    std::vector<unsigned char> bytes_;
    size_t used_ = 0;
};

// An expression in its own buffer, with the base array of its runs.
class Expr {
public:
    explicit Expr(AdfControlBlock &cb, int32_t size = 16384);
    // Appends one instruction; returns the builder's status.
    int32_t add(int32_t opcode, std::vector<ExprOperand> ops, int32_t segment = ADE_SEG_MAIN);
    // A branch to a label: the label keeps the chain of its references.
    int32_t branch(int32_t opcode, ExprOperand &label, int32_t segment = ADE_SEG_MAIN);
    // A label operand (base 4) that later instructions refer to, and its
    // resolution at the next instruction.
    ExprOperand label() const;
    void resolve(ExprOperand &label);
    int32_t finish();
    // Base index -> address (index 0 is the expression, 4 stays 0).
    void bind(int16_t index, void *address);
    void bind(Row &row) { bind(row.base(), row.data()); }
    // Runs a segment with a fresh request; the request stays in xb.
    int32_t run(int32_t segment = ADE_SEG_MAIN);
    ExprExecBlock xb{};
    unsigned char *cx() { return buf_.data(); }
    void *bases[16] = {};

private:
    AdfControlBlock &cb_;
    std::vector<unsigned char> buf_;
};

}  // namespace cx_run

#endif
