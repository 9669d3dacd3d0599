// Operands for the inline steps of the interpreter, played one instruction
// at a time: each operand owns its bytes; a run catches the arithmetic
// exceptions with a handler that either lets the step go on or jumps back.
#ifndef INLINE_STEP_H
#define INLINE_STEP_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adeexecinl.h"
#include "ex.h"

namespace inline_test {

struct Operand {
    std::vector<unsigned char> bytes;
    ExprOperand op{};
};

Operand int_op(int32_t width, int64_t v, bool nullable = false);
Operand f4_op(float v);
Operand f8_op(double v);
Operand money_op(double v);
// A packed decimal (p, s) from its text.
Operand dec_op(int32_t p, int32_t s, const char *text);
// A value of any type holding these bytes (the null byte appended when
// nullable, 0 = not NULL).
Operand raw_op(int16_t type, const std::string &bytes, bool nullable = false, int16_t prec = 0);
// A varchar (or nvarchar) of these bytes with room for capacity bytes.
Operand counted_op(int16_t type, const std::string &bytes, int32_t capacity, bool nullable = false);
void set_null(Operand &o, unsigned char bits = ADF_NULL_BIT);

int64_t int_of(const Operand &o);
double float_of(const Operand &o);
std::string dec_text(const Operand &o);  // with the operand's scale

enum class Handler { kContinue, kJump };

struct Outcome {
    int32_t handled = 0;
    int32_t status = -1;
    bool jumped = false;
    std::vector<int32_t> raised;
};

class Instruction {
public:
    Instruction(AdfControlBlock *cb, int32_t opcode, std::vector<Operand *> operands,
                int32_t segment = 2)
        : cb_(cb), opcode_(opcode), operands_(std::move(operands)), segment_(segment)
    {}
    // One step through the arithmetic entry or the aggregate entry.
    Outcome arith(Handler h = Handler::kContinue) { return run(ade_inline_arith, h); }
    Outcome agg(Handler h = Handler::kContinue) { return run(ade_inline_agg, h); }

private:
    Outcome run(int32_t (*entry)(const AdeInlineStep *, int32_t *), Handler h);
    AdfControlBlock *cb_;
    int32_t opcode_;
    std::vector<Operand *> operands_;
    int32_t segment_;
};

}  // namespace inline_test

#endif
