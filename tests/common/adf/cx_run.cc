/*
 * Places typed values in row buffers, builds small compiled expressions around them and runs them.
 * A Row hands out slots from its byte vector and returns operands that name its base index and the
 * slot's offset. An Expr begins compilation in its constructor, appends instructions and label
 * references, and finish checks the labels before ending. Before run, each Row's bytes are bound
 * at its base index in bases; run then executes one segment with a fresh exec block that stays in
 * xb.
 */
#include "cx_run.h"

#include <gtest/gtest.h>

#include <cstring>

namespace cx_run {

ExprOperand opnd(int32_t len, int16_t dt, int16_t base, int64_t offset, int16_t prec,
                 int16_t collation)
{
    ExprOperand o{};
    o.opr_len = len;
    o.opr_dt = dt;
    o.opr_base = base;
    o.opr_offset = offset;
    o.opr_prec = prec;
    o.opr_collation = collation;
    return o;
}

Row::Row(int16_t base, size_t size) : base_(base), bytes_(size, 0) {}

// Each slot is the size rounded up to 8 plus 8 spare bytes: 5 bytes take 16, 8 take 16 and 0 take
// 8. Running past the vector is only reported as a non-fatal failure.
int64_t Row::take(size_t n)
{
    const size_t at = used_;
    used_ += (n + 7) / 8 * 8 + 8;
    if (used_ > bytes_.size()) ADD_FAILURE() << "row area too small";
    return static_cast<int64_t>(at);
}

// A nullable value gets one trailing null byte, counted in its length, and a negated type: a
// nullable 4-byte integer is length 5, type -30.
ExprOperand Row::raw(int16_t dt, std::string_view bytes, bool nullable, bool null, int16_t prec,
                     int16_t collation)
{
    const int32_t len = static_cast<int32_t>(bytes.size()) + (nullable ? 1 : 0);
    const int64_t at = take(static_cast<size_t>(len));
    std::memcpy(bytes_.data() + at, bytes.data(), bytes.size());
    if (nullable) bytes_[at + bytes.size()] = null ? 1 : 0;
    return opnd(len, nullable ? static_cast<int16_t>(-dt) : dt, base_, at, prec, collation);
}

ExprOperand Row::i(int64_t v, int32_t len, bool nullable, bool null)
{
    std::string b(static_cast<size_t>(len), '\0');
    std::memcpy(b.data(), &v, static_cast<size_t>(len));  // little-endian low bytes
    return raw(30, b, nullable, null);
}

ExprOperand Row::f8(double v, bool nullable, bool null)
{
    std::string b(8, '\0');
    std::memcpy(b.data(), &v, 8);
    return raw(31, b, nullable, null);
}

// Both float widths use type 31; only the length tells them apart.
ExprOperand Row::f4(float v, bool nullable, bool null)
{
    std::string b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return raw(31, b, nullable, null);
}

// The layout is a 2-byte count, the bytes, then 0xEE fill up to capacity: "ab" with capacity 5
// takes 7 bytes. A capacity below the string's size, such as the default -1, becomes that size.
ExprOperand Row::var(int16_t dt, std::string_view s, int32_t capacity, bool nullable, bool null,
                     int16_t collation)
{
    if (capacity < static_cast<int32_t>(s.size())) capacity = static_cast<int32_t>(s.size());
    std::string b(2 + static_cast<size_t>(capacity), '\xEE');
    const uint16_t count = static_cast<uint16_t>(s.size());
    std::memcpy(b.data(), &count, 2);
    std::memcpy(b.data() + 2, s.data(), s.size());
    return raw(dt, b, nullable, null, 0, collation);
}

// len includes the null byte, so len - 1 zero data bytes come before it.
ExprOperand Row::null_of(int16_t dt, int32_t len)
{
    return raw(dt, std::string(static_cast<size_t>(len - 1), '\0'), true, true);
}

// The fill lets a test tell which bytes a result wrote.
ExprOperand Row::area(int16_t dt, int32_t len, unsigned char fill, int16_t prec)
{
    const int64_t at = take(static_cast<size_t>(len));
    std::memset(bytes_.data() + at, fill, static_cast<size_t>(len));
    return opnd(len, dt, base_, at, prec);
}

Expr::Expr(AdfControlBlock &cb, int32_t size) : cb_(cb), buf_(static_cast<size_t>(size), 0)
{
    EXPECT_EQ(ade_bgn_comp(&cb_, buf_.data(), size), STATUS_OK);
    bases[0] = buf_.data();
}

int32_t Expr::add(int32_t opcode, std::vector<ExprOperand> ops, int32_t segment)
{
    // The constant and bad-operand outputs are discarded; only the builder's status is returned.
    int32_t qconst = 0, bad = -1;
    return ade_instr_gen(&cb_, buf_.data(), opcode, segment, static_cast<int32_t>(ops.size()),
                         ops.empty() ? nullptr : ops.data(), &qconst, &bad);
}

int32_t Expr::branch(int32_t opcode, ExprOperand &label, int32_t segment)
{
    int32_t qconst = 0, bad = -1;
    return ade_instr_gen(&cb_, buf_.data(), opcode, segment, 1, &label, &qconst, &bad);
}

ExprOperand Expr::label() const { return opnd(0, 0, ADE_LABEL_BASE, 0); }

void Expr::resolve(ExprOperand &label) { ade_lab_resolve(&cb_, buf_.data(), &label); }

// The result of the label check is not used; the status returned is that of ade_end_comp.
int32_t Expr::finish()
{
    int32_t used = 0;
    ade_verify_labs(&cb_, buf_.data());
    return ade_end_comp(&cb_, buf_.data(), &used);
}

void Expr::bind(int16_t index, void *address) { bases[index] = address; }

int32_t Expr::run(int32_t segment)
{
    xb = ExprExecBlock{};
    xb.xb_cx = reinterpret_cast<CompiledExpression *>(buf_.data());
    xb.xb_segment = segment;
    xb.xb_limited_base = -1;
    xb.xb_bases = bases;
    return ade_execute_cx(&cb_, &xb);
}

}  // namespace cx_run
