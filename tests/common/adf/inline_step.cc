/*
 * Builds operands whose bytes live in test-owned vectors, reads values back out of them, and runs
 * one interpreter step with an exception handler installed. Each operand is laid out as a value of
 * the given width. A nullable operand gets one more trailing null byte and a negated type code,
 * and the readers subtract that byte again. Instruction::run copies each operand's descriptor and
 * data address into parallel arrays and installs take as the handler. It records in a thread-local
 * Outcome the entry's answer, the status it wrote, whether control came back by a jump, and each
 * exception number the handler saw.
 */
#include "inline_step.h"

#include <csetjmp>

#include "cv.h"

namespace inline_test {

namespace {

// Example: make(30, 4, true) gives 5 zero bytes, opr_len 5 and opr_dt -30; prec is stored as
// given.
Operand make(int16_t type, int32_t width, bool nullable, int16_t prec = 0)
{
    Operand o;
    o.bytes.assign(width + (nullable ? 1 : 0), 0);
    o.op.opr_len = static_cast<int32_t>(o.bytes.size());
    o.op.opr_dt = static_cast<int16_t>(nullable ? -type : type);
    o.op.opr_prec = prec;
    return o;
}

// Shared between run and take: set only while run is active, pointing at the current outcome's
// list of raised exceptions, and reset to null afterwards.
thread_local std::vector<int32_t> *seen = nullptr;
thread_local Handler answer = Handler::kContinue;

// The handler that run installs: it notes the exception number, then answers EXDECLARE when the
// run asked for a jump and EXCONTINUES otherwise.
int32_t take(EX_ARGS *args)
{
    if (seen != nullptr) seen->push_back(args->exarg_num);
    return answer == Handler::kJump ? EXDECLARE : EXCONTINUES;
}

}  // namespace

Operand int_op(int32_t width, int64_t v, bool nullable)
{
    Operand o = make(30, width, nullable);
    switch (width) {
        case 8: std::memcpy(o.bytes.data(), &v, 8); break;
        case 4: {
            const int32_t x = static_cast<int32_t>(v);
            std::memcpy(o.bytes.data(), &x, 4);
            break;
        }
        case 2: {
            const int16_t x = static_cast<int16_t>(v);
            std::memcpy(o.bytes.data(), &x, 2);
            break;
        }
        // Any width other than 8, 4 or 2 stores only the low byte of v.
        default: o.bytes[0] = static_cast<unsigned char>(v);
    }
    return o;
}

Operand f4_op(float v)
{
    Operand o = make(31, 4, false);
    std::memcpy(o.bytes.data(), &v, 4);
    return o;
}

Operand f8_op(double v)
{
    Operand o = make(31, 8, false);
    std::memcpy(o.bytes.data(), &v, 8);
    return o;
}

Operand money_op(double v)
{
    Operand o = make(5, 8, false);
    std::memcpy(o.bytes.data(), &v, 8);
    return o;
}

Operand dec_op(int32_t p, int32_t s, const char *text)
{
    // A packed decimal of precision p takes p/2+1 bytes, and the precision field packs p into the
    // high byte and s into the low one: p=5, s=2 gives 3 bytes and 1282.
    Operand o = make(10, p / 2 + 1, false, static_cast<int16_t>(p * 256 + s));
    EXPECT_EQ(CVapk(text, '.', p, s, o.bytes.data()), OK) << text;
    return o;
}

Operand raw_op(int16_t type, const std::string &bytes, bool nullable, int16_t prec)
{
    Operand o = make(type, static_cast<int32_t>(bytes.size()), nullable, prec);
    std::memcpy(o.bytes.data(), bytes.data(), bytes.size());
    return o;
}

Operand counted_op(int16_t type, const std::string &bytes, int32_t capacity, bool nullable)
{
    Operand o = make(type, 2 + capacity, nullable);
    // The count is in characters: type 27 halves the byte length, so 6 bytes give a count of 3;
    // other types count bytes.
    const uint16_t n = static_cast<uint16_t>(bytes.size() / (type == 27 ? 2 : 1));
    std::memcpy(o.bytes.data(), &n, 2);
    std::memcpy(o.bytes.data() + 2, bytes.data(), bytes.size());
    return o;
}

// The null byte is the last one, which make adds only for nullable operands.
void set_null(Operand &o, unsigned char bits) { o.bytes.back() = bits; }

int64_t int_of(const Operand &o)
{
    // The value's width without the trailing null byte, which a negative type code marks.
    const int32_t w = o.op.opr_len - (o.op.opr_dt < 0 ? 1 : 0);
    switch (w) {
        case 8: {
            int64_t v;
            std::memcpy(&v, o.bytes.data(), 8);
            return v;
        }
        case 4: {
            int32_t v;
            std::memcpy(&v, o.bytes.data(), 4);
            return v;
        }
        case 2: {
            int16_t v;
            std::memcpy(&v, o.bytes.data(), 2);
            return v;
        }
        // Widths other than 8, 4 and 2 are read as one signed byte, matching what int_op stores
        // for them.
        default: return static_cast<int8_t>(o.bytes[0]);
    }
}

double float_of(const Operand &o)
{
    const int32_t w = o.op.opr_len - (o.op.opr_dt < 0 ? 1 : 0);
    // Width 4 is read as a float; any other width as a double.
    if (w == 4) {
        float f;
        std::memcpy(&f, o.bytes.data(), 4);
        return f;
    }
    double d;
    std::memcpy(&d, o.bytes.data(), 8);
    return d;
}

std::string dec_text(const Operand &o)
{
    // Unpacks the precision field the way dec_op packed it, so 1282 gives p=5 and s=2. A
    // conversion failure yields "?".
    const int32_t p = (static_cast<uint16_t>(o.op.opr_prec) >> 8) & 0xFF, s = o.op.opr_prec & 0xFF;
    char buf[64];
    int32_t len = 0;
    if (CVpka(o.bytes.data(), p, s, '.', 0, s, CV_PK_NOWIDTH, buf, &len) != OK) return "?";
    return std::string(buf, len);
}

Outcome Instruction::run(int32_t (*entry)(const AdeInlineStep *, int32_t *), Handler h)
{
    std::vector<ExprOperand> ops;
    std::vector<unsigned char *> addr;
    for (Operand *o : operands_) {
        ops.push_back(o->op);
        addr.push_back(o->bytes.data());
    }
    AdeInlineStep step{cb_,        segment_,   opcode_, static_cast<int32_t>(ops.size()),
                       ops.data(), addr.data()};
    // out and frame have static storage because they are touched between _setjmp and a jump back.
    // Automatic locals changed there would hold indeterminate values after the jump.
    static thread_local Outcome out;
    out = Outcome{};
    seen = &out.raised;
    answer = h;
    static thread_local EX_CONTEXT frame;
    frame = EX_CONTEXT{};
    EXsetup(take, &frame);
    if (_setjmp(frame.ex_jmpbuf)) {
        out.jumped = true;
    } else {
        // Starts at -1, so an entry that never writes the status leaves -1 in the outcome.
        int32_t status = -1;
        out.handled = entry(&step, &status);
        out.status = status;
    }
    // The handler is removed and seen is cleared on both paths, so seen never points at this
    // outcome once the run returns.
    EXdelete();
    seen = nullptr;
    return out;
}

}  // namespace inline_test
