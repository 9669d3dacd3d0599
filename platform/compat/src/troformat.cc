// The trace formatter into a caller's buffer: printf's conversions plus the
// array conversion %W.P{inner%}, never past the buffer's size.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tr.h"

namespace {

// Caps every width and precision, and so the array count too; tmp below is this plus 400 bytes, so
// a capped field and its digits fit.
constexpr int kMaxField = 4000;

// Bounded writer: len counts the bytes stored in buf and never exceeds size, and put writes no
// terminating zero byte.
struct Out {
    char *buf;
    int32_t size, len = 0;
    void put(const char *s, size_t n)
    {
        // The room is what is left; a longer text is cut to it. Example: with size 10 and len 8,
        // put of 5 bytes copies 2 and len becomes 10.
        size_t room = static_cast<size_t>(size - len);
        if (n > room) n = room;
        if (n) std::memcpy(buf + len, s, n);
        len += static_cast<int32_t>(n);
    }
};

// Where the values of the conversions come from.
struct Source {
    // Lets one parser, format, draw values either from the varargs or from one array element.
    virtual ~Source() = default;
    virtual int next_int() = 0;  // widths, counts
    // An integer argument of the given length modifier; signed or not.
    virtual unsigned long long next_integer(const std::string &mod, bool is_signed) = 0;
    virtual double next_double(bool long_double) = 0;
    virtual const char *next_string() = 0;
    virtual const void *next_pointer() = 0;
};

struct VaSource : Source {
    // A pointer to the caller's va_list, so every read advances the same list, including reads
    // made inside array conversions.
    va_list *ap;
    explicit VaSource(va_list *a) : ap(a) {}
    int next_int() override { return va_arg(*ap, int); }
    unsigned long long next_integer(const std::string &mod, bool is_signed) override
    {
        // Each integer is read at its promoted type. ll, j and L read long long, l, z and t read
        // long, and anything else reads int.
        if (mod == "ll" || mod == "j" || mod == "L") {
            long long v = va_arg(*ap, long long);
            return static_cast<unsigned long long>(v);
        }
        if (mod == "l" || mod == "z" || mod == "t") {
            long v = va_arg(*ap, long);
            return is_signed ? static_cast<unsigned long long>(static_cast<long long>(v))
                             : static_cast<unsigned long long>(static_cast<unsigned long>(v));
        }
        int v = va_arg(*ap, int);
        // char and short arrive promoted to int, so the int is narrowed here. Example: %hhd of 255
        // gives signed char -1, which is sign-extended and later printed as -1.
        if (mod == "hh")
            return is_signed ? static_cast<unsigned long long>(static_cast<signed char>(v))
                             : static_cast<unsigned char>(v);
        if (mod == "h")
            return is_signed ? static_cast<unsigned long long>(static_cast<short>(v))
                             : static_cast<unsigned short>(v);
        return is_signed ? static_cast<unsigned long long>(static_cast<long long>(v))
                         : static_cast<unsigned long long>(static_cast<unsigned>(v));
    }
    double next_double(bool long_double) override
    {
        return long_double ? static_cast<double>(va_arg(*ap, long double)) : va_arg(*ap, double);
    }
    const char *next_string() override { return va_arg(*ap, const char *); }
    const void *next_pointer() override { return va_arg(*ap, const void *); }
};

// One array element: every integer conversion shows it.
struct ElementSource : Source {
    // The element's bytes are stored zero-extended in raw; size is 1, 2, 4 or 8, as the caller
    // checks.
    uint64_t raw;
    int size;
    ElementSource(const unsigned char *p, int sz) : raw(0), size(sz)
    {
        std::memcpy(&raw, p, static_cast<size_t>(sz));  // little-endian host
    }
    // Non-integer conversions get neutral values: a '*' width is 0 and %s prints an empty text.
    int next_int() override { return 0; }
    unsigned long long next_integer(const std::string &, bool is_signed) override
    {
        if (!is_signed || size == 8) return raw;
        int shift = 64 - 8 * size;
        // Sign-extends from the element's top bit. Example: size 2 with bytes FE FF gives raw
        // 0xFFFE, which is shifted left 48, then arithmetically shifted right 48 to give -2.
        return static_cast<unsigned long long>(static_cast<int64_t>(raw << shift) >> shift);
    }
    double next_double(bool) override { return 0; }
    const char *next_string() override { return ""; }
    const void *next_pointer() override { return nullptr; }
};

void format(Out &out, const char *f, const char *end, Source &src);

// Reads a width or precision at f: digits, or '*' / '#' from the source.
int field(const char *&f, const char *end, Source &src, bool &given)
{
    // '*' or '#' takes the value from the source, which may be negative.
    given = false;
    if (f < end && (*f == '*' || *f == '#')) {
        ++f;
        given = true;
        return src.next_int();
    }
    int v = 0;
    while (f < end && *f >= '0' && *f <= '9') {
        given = true;
        // Digits past 100000 are consumed but not added, so v cannot overflow; the caller clamps
        // the result to kMaxField.
        if (v < 100000) v = v * 10 + (*f - '0');
        ++f;
    }
    return v;
}

// The end of an array conversion's inner format: its "%}".
const char *inner_end(const char *f, const char *end)
{
    for (const char *p = f; p + 1 < end; ++p) {
        if (*p != '%') continue;
        if (p[1] == '}') return p;
        // Skips the character after each other '%', so "%%}" is taken as a literal percent
        // followed by '}'.
        ++p;  // "%%" and other conversions
    }
    return nullptr;
}

void format(Out &out, const char *f, const char *end, Source &src)
{
    while (f < end) {
        const char *pct =
            static_cast<const char *>(std::memchr(f, '%', static_cast<size_t>(end - f)));
        if (!pct) {
            out.put(f, static_cast<size_t>(end - f));
            return;
        }
        out.put(f, static_cast<size_t>(pct - f));
        const char *start = pct;
        f = pct + 1;
        // A lone '%' at the end of the format is dropped.
        if (f >= end) return;
        if (*f == '%') {
            out.put("%", 1);
            ++f;
            continue;
        }
        std::string flags;
        while (f < end && std::strchr("-+ 0#", *f)) {
            // '#' before '.' or a conversion letter may be the array count.
            if (*f == '#' && f + 1 < end && (f[1] == '.' || f[1] == '{')) break;
            // At most 8 flags are kept, so spec always fits its 48 bytes.
            if (flags.size() < 8) flags.push_back(*f);  // repeats add nothing
            ++f;
        }
        bool wgiven, pgiven = false;
        int width = field(f, end, src, wgiven);
        int prec = -1;
        if (f < end && *f == '.') {
            ++f;
            prec = field(f, end, src, pgiven);
            // A '.' without digits means precision 0, as in printf.
            if (!pgiven) prec = 0;
        }
        std::string mod;
        while (f < end && std::strchr("hlLqjzt", *f)) mod.push_back(*f++);
        // A format that ends inside a conversion stops the output there.
        if (f >= end) return;
        char conv = *f++;
        if (width < 0) {
            flags.push_back('-');
            // A negative width means left-justify. INT32_MIN cannot be negated, so it becomes
            // kMaxField.
            width = width == INT32_MIN ? kMaxField : -width;
        }
        if (width > kMaxField) width = kMaxField;
        if (prec > kMaxField) prec = kMaxField;
        // Array conversion: the width is the element count, the precision is the element size in
        // bytes, and the next pointer is the array. The inner format runs once per element.
        // Example: "%3.2{%d %}" over shorts {1,-2,3} gives "1 -2 3 ".
        if (conv == '{') {
            const char *ie = inner_end(f, end);
            // Without a closing "%}" formatting stops, and the output so far is kept.
            if (!ie) return;
            const unsigned char *base = static_cast<const unsigned char *>(src.next_pointer());
            int count = width, size = prec;
            if (base && count > 0 && (size == 1 || size == 2 || size == 4 || size == 8))
                for (int i = 0; i < count && out.len < out.size; ++i) {
                    ElementSource el(base + static_cast<size_t>(i) * static_cast<size_t>(size),
                                     size);
                    format(out, f, ie, el);
                }
            f = ie + 2;
            continue;
        }
        // The conversion for snprintf: flags, width, precision, then the
        // length and letter added below.
        char spec[48];
        int sl = std::snprintf(spec, sizeof spec, "%%%s", flags.c_str());
        // A negative precision from '*' is left out, so it acts as no precision.
        if (wgiven || width) sl += std::snprintf(spec + sl, sizeof spec - sl, "%d", width);
        if (prec >= 0) sl += std::snprintf(spec + sl, sizeof spec - sl, ".%d", prec);
        auto finish = [&](const char *letters) {
            std::snprintf(spec + sl, sizeof spec - static_cast<size_t>(sl), "%s", letters);
        };
        char tmp[kMaxField + 400];
        int n = 0;
        switch (conv) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                bool is_signed = conv == 'd' || conv == 'i';
                unsigned long long v = src.next_integer(mod, is_signed);
                // next_integer has already widened the value, so every integer is printed as long
                // long whatever its original length.
                const char ll[4] = {'l', 'l', conv, '\0'};
                finish(ll);
                n = is_signed ? std::snprintf(tmp, sizeof tmp, spec, static_cast<long long>(v))
                              : std::snprintf(tmp, sizeof tmp, spec, v);
                break;
            }
            case 'c':
                finish("c");
                n = std::snprintf(tmp, sizeof tmp, spec, src.next_int());
                break;
            case 's': {
                const char *s = src.next_string();
                finish("s");
                // A NULL string prints as "(null)".
                n = std::snprintf(tmp, sizeof tmp, spec, s ? s : "(null)");
                break;
            }
            case 'p':
                finish("p");
                n = std::snprintf(tmp, sizeof tmp, spec, src.next_pointer());
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {
                const char letter[2] = {conv, '\0'};
                finish(letter);
                // A long double is converted to double, so spec never needs an 'L'.
                n = std::snprintf(tmp, sizeof tmp, spec, src.next_double(mod == "L"));
                break;
            }
            default:  // not a conversion: shown as written
                // An unknown letter copies the conversion text from its '%' unchanged; no value is
                // read for the letter itself.
                out.put(start, static_cast<size_t>(f - start));
                continue;
        }
        // n is the full length snprintf wanted. When tmp was too small, only the bytes actually
        // written are copied. A negative n adds nothing.
        if (n > 0)
            out.put(tmp,
                    static_cast<size_t>(n) < sizeof tmp ? static_cast<size_t>(n) : sizeof tmp - 1);
    }
}

}  // namespace

// Formats into buffer and then hands fn the stored length and the buffer. The result has no zero
// byte, and with a NULL fmt fn still gets length 0.
extern "C" void TRoformat(TR_OUTPUT_FN *fn, void *arg, char *buffer, int32_t size, const char *fmt,
                          ...)
{
    // A NULL buffer or a non-positive size gives a size of 0, so nothing is ever written.
    Out out{buffer, buffer && size > 0 ? size : 0};
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        VaSource src(&ap);
        format(out, fmt, fmt + std::strlen(fmt), src);
        va_end(ap);
    }
    if (fn) fn(arg, out.len, buffer);
}
