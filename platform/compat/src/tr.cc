// Trace output: a printf-like formatter with the trace's own extensions
// (%t, '#' for '*', %< to reuse the previous argument), written to standard
// error when tracing is on, or to a sink set by tests.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "nm.h"
#include "tr.h"

namespace {

// sink_mutex guards sink_fn and sink_ctx. When sink_fn is set, every trace goes to it instead of
// standard error.
std::mutex sink_mutex;
TR_SINK *sink_fn = nullptr;
void *sink_ctx = nullptr;

// Cap on one trace's length in bytes. Appending stops once the cap is reached, and the final text
// is cut back to it.
constexpr size_t kMaxTrace = 4095;

// One argument as fetched from the list, kept for %<.
struct Arg {
    // kind NONE means no argument has been fetched yet, so %< has nothing to reuse. All integer
    // kinds are kept in i.
    enum Kind { NONE, INT, LONGLONG, DOUBLE, PTR, STR } kind = NONE;
    long long i = 0;
    double d = 0;
    const void *p = nullptr;
};

// Appends one converted argument. spec holds the whole directive (with
// '*' for a width/precision passed in wp).
template <typename T>
void put(std::string &out, const std::string &spec, int nstar, const int *wp, T value)
{
    // snprintf receives the '*' values before the value itself, in the order they appear in spec.
    char buf[512];
    int n;
    if (nstar == 2)
        n = std::snprintf(buf, sizeof buf, spec.c_str(), wp[0], wp[1], value);
    else if (nstar == 1)
        n = std::snprintf(buf, sizeof buf, spec.c_str(), wp[0], value);
    else
        n = std::snprintf(buf, sizeof buf, spec.c_str(), value);
    // snprintf returns the untruncated length, so output beyond 511 characters is cut. A negative
    // return appends nothing.
    if (n > 0) out.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

// %s with a long text: formatting through a fixed buffer would cut it.
void put_text(std::string &out, const char *s, bool has_prec, int prec, int width, bool left)
{
    if (!s) s = "(null)";
    // A precision reads at most prec bytes, so the text need not be terminated within that length.
    size_t len = has_prec && prec >= 0 ? strnlen(s, static_cast<size_t>(prec)) : std::strlen(s);
    size_t pad =
        width > 0 && static_cast<size_t>(width) > len ? static_cast<size_t>(width) - len : 0;
    if (!left) out.append(pad, ' ');
    out.append(s, len);
    if (left) out.append(pad, ' ');
}

std::string format(const char *fmt, va_list ap)
{
    std::string out;
    Arg prev;
    // Literal text is copied a run at a time, up to the next '%'.
    for (const char *f = fmt; *f && out.size() < kMaxTrace;) {
        if (*f != '%') {
            const char *q = std::strchr(f, '%');
            size_t n = q ? static_cast<size_t>(q - f) : std::strlen(f);
            out.append(f, n);
            f += n;
            continue;
        }
        ++f;
        if (*f == '%') {
            out.push_back('%');
            ++f;
            continue;
        }
        bool reuse = false;
        // %< reuses the previous argument instead of fetching a new one. The format "%<%x" is
        // accepted too.
        if (*f == '<') {
            reuse = true;
            ++f;
            if (*f == '%') ++f;  // "%<%x": the directive follows
        }
        std::string spec = "%";
        int wp[2] = {0, 0};
        int nstar = 0;
        bool left = false;
        // The "'" flag is copied into the directive along with the standard flags.
        while (*f && std::strchr("-+ 0'", *f)) {
            if (*f == '-') left = true;
            spec.push_back(*f++);
        }
        int width = 0;
        // '#' works like '*': the width comes from the argument list. A negative width means left
        // justification with its absolute value.
        if (*f == '*' || *f == '#') {
            width = va_arg(ap, int);
            if (width < 0) {
                left = true;
                width = -width;
            }
            wp[nstar++] = width;
            spec.push_back('*');
            ++f;
        } else {
            while (*f >= '0' && *f <= '9') {
                width = width * 10 + (*f - '0');
                spec.push_back(*f++);
            }
        }
        bool has_prec = false;
        int prec = 0;
        if (*f == '.') {
            has_prec = true;
            spec.push_back(*f++);
            // The precision can also come from the argument list, through '*' or '#'.
            if (*f == '*' || *f == '#') {
                prec = va_arg(ap, int);
                wp[nstar++] = prec;
                spec.push_back('*');
                ++f;
            } else {
                while (*f >= '0' && *f <= '9') {
                    prec = prec * 10 + (*f - '0');
                    spec.push_back(*f++);
                }
            }
        }
        // h is skipped because shorter integers arrive promoted to int.
        int lng = 0;  // 0 int (also h, hh), 1 long, 2 long long and wider
        for (;;) {
            if (*f == 'h') {
                ++f;
                continue;
            }
            if (*f == 'l') {
                // "l" gives long and "ll" gives long long.
                lng = lng ? 2 : 1;
                ++f;
                continue;
            }
            if (*f == 'q' || *f == 'j' || *f == 'z' || *f == 'L') {
                lng = 2;
                ++f;
                continue;
            }
            // 't' counts as a length modifier only before an integer conversion; otherwise it is
            // the %t directive.
            if (*f == 't' && f[1] && std::strchr("diouxX", f[1])) {
                lng = 2;
                ++f;
                continue;
            }
            break;
        }
        char conv = *f;
        // A format that ends inside a directive stops the output there.
        if (!conv) break;
        ++f;
        Arg a;
        switch (conv) {
            case 'd':
            case 'i':
            case 'o':
            case 'u':
            case 'x':
            case 'X':
            case 'c': {
                bool is_signed = conv == 'd' || conv == 'i' || conv == 'c';
                // Integers may reuse any previous kind; the value is taken from prev.i.
                if (reuse && prev.kind != Arg::NONE) {
                    a = prev;
                } else {
                    a.kind = Arg::LONGLONG;
                    if (lng == 2)
                        a.i = va_arg(ap, long long);
                    else if (lng == 1)
                        a.i = va_arg(ap, long);
                    else if (is_signed)
                        a.i = va_arg(ap, int);
                    else
                        a.i = va_arg(ap, unsigned);
                }
                if (conv == 'c') {
                    spec.push_back('c');
                    put(out, spec, nstar, wp, static_cast<int>(a.i));
                } else if (is_signed) {
                    spec += "lld";
                    put(out, spec, nstar, wp, a.i);
                } else {
                    unsigned long long u = static_cast<unsigned long long>(a.i);
                    // A plain unsigned conversion keeps 32 bits, so -1 printed with %x shows
                    // ffffffff and not the full 64-bit value.
                    if (lng == 0) u &= 0xFFFFFFFFull;
                    spec += "ll";
                    spec.push_back(conv);
                    put(out, spec, nstar, wp, u);
                }
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                // Floating conversions reuse only a previous double; otherwise they fetch a new
                // argument.
                if (reuse && prev.kind == Arg::DOUBLE)
                    a = prev;
                else {
                    a.kind = Arg::DOUBLE;
                    a.d = va_arg(ap, double);
                }
                spec.push_back(conv);
                put(out, spec, nstar, wp, a.d);
                break;
            case 'p':
                if (reuse && prev.kind != Arg::NONE)
                    a = prev;
                else {
                    a.kind = Arg::PTR;
                    a.p = va_arg(ap, void *);
                }
                spec.push_back('p');
                put(out, spec, nstar, wp, a.p);
                break;
            case 's':
                if (reuse && prev.kind != Arg::NONE)
                    a = prev;
                else {
                    a.kind = Arg::STR;
                    a.p = va_arg(ap, const char *);
                }
                // Text bypasses snprintf's 512-byte buffer, so long strings are not cut there.
                put_text(out, static_cast<const char *>(a.p), has_prec, prec, width, left);
                break;
            // %t takes two arguments, an int length and then the text, and never reuses an earlier
            // argument.
            case 't': {  // length, then text
                int n = va_arg(ap, int);
                const char *s = va_arg(ap, const char *);
                a.kind = Arg::STR;
                a.p = s;
                // The length acts as a precision, so at most that many bytes are read. A negative
                // length prints nothing.
                put_text(out, s, true, n < 0 ? 0 : n, width, left);
                break;
            }
            default:  // unknown directive: show it as written
                out.push_back('%');
                out.push_back(conv);
                // prev stays unchanged, so a following %< still refers to the last converted
                // argument.
                continue;
        }
        // The argument just converted becomes the one that %< reuses.
        prev = a;
    }
    // The last piece appended can pass the cap, so the text is cut back here.
    if (out.size() > kMaxTrace) out.resize(kMaxTrace);
    return out;
}

// Tracing is on when the installation variable QX_TRACE is set to anything
// but "" or "0" (read once); a sink set by TRset_sink receives the trace
// either way.
bool tracing_on()
{
    // A function-local static is initialised only once, even when threads race, so the variable is
    // read only once.
    static const bool on = [] {
        char *value = nullptr;
        NMgtAt("QX_TRACE", &value);
        return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
    }();
    return on;
}

}  // namespace

extern "C" void TRdisplay(const char *fmt, ...)
{
    if (!fmt) return;
    {
        std::lock_guard<std::mutex> lock(sink_mutex);
        // Checked before formatting, so no formatting work is done when nothing would receive the
        // trace.
        if (!sink_fn && !tracing_on()) return;
    }
    va_list ap;
    va_start(ap, fmt);
    std::string text = format(fmt, ap);
    va_end(ap);
    // Formatting runs without the lock. The sink is read again here, because it can change while
    // the text is built.
    std::lock_guard<std::mutex> lock(sink_mutex);
    if (sink_fn) {
        sink_fn(sink_ctx, text.data(), text.size());
    } else {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
}

extern "C" void TRset_sink(TR_SINK *sink, void *ctx)
{
    std::lock_guard<std::mutex> lock(sink_mutex);
    sink_fn = sink;
    // Clearing the sink also clears its context.
    sink_ctx = sink ? ctx : nullptr;
}

extern "C" STATUS TRwrite(int32_t, int32_t length, const char *text)
{
    // The first argument is ignored. A zero length with null text is accepted and writes just a
    // newline.
    if (length < 0 || (length > 0 && text == nullptr)) return FAIL;
    // Going through %t reads at most length bytes of text.
    TRdisplay("%t\n", length, text ? text : "");
    return OK;
}
