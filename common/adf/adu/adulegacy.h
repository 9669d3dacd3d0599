// The QUEL lexical comparison and the legacy LIKE matcher, each one
// algorithm over a character model.  Both run iteratively: the only
// choices (an any-string try, an optional set) are frames on a heap
// stack, so a pattern of any length needs no more machine stack than a
// short one.  When the rest after an any-string has failed from every
// later position, earlier any-strings cannot succeed either (their later
// tries reach it further on), so the search ends there; a step budget
// cuts what remains in the cases that rule does not cover.
#ifndef ADULEGACY_H_INCLUDED
#define ADULEGACY_H_INCLUDED

#include <cstddef>
#include <cstdint>
#include <vector>

#include "adf.h"
#include "adupat.h"
#include "aduquel.h"

namespace adu_legacy {

// Constants for sizing a step budget; a QuelRun counts down only the budget passed to its
// constructor, one step per tick.
constexpr int64_t kBudgetBase = 10000000;
constexpr int64_t kBudgetPerByte = 1000;

// A stack that holds its first frames in place and grows on the heap.
template <class T, size_t N = 16> class FrameStack {
public:
    // The count n_ covers the in-place frames and the heap frames together.
    bool empty() const { return n_ == 0; }
    // back() and front() need a non-empty stack, because at() does no bounds check.
    T &back() { return at(n_ - 1); }
    T &front() { return at(0); }
    // The first N frames go into local_ and later ones are appended to more_. With N = 16, the
    // 17th push (index 16) lands in more_[0].
    void push_back(const T &t)
    {
        if (n_ < N)
            local_[n_] = t;
        else
            more_.push_back(t);
        ++n_;
    }
    // more_ is popped only while the top frame lives there (n_ > N). Below that, the frame stays
    // in local_ and is overwritten by the next push.
    void pop_back()
    {
        if (n_ > N) more_.pop_back();
        --n_;
    }
    // Dropping the heap frames and zeroing n_ is enough. The in-place slots need no reset because
    // push_back assigns over them.
    void clear()
    {
        n_ = 0;
        more_.clear();
    }

private:
    // Maps a logical index to storage: indices below N are in local_, and index i at or above N is
    // more_[i - N].
    T &at(size_t i) { return i < N ? local_[i] : more_[i - N]; }
    // Because this is a plain array, T must be default-constructible and copy-assignable.
    T local_[N];
    std::vector<T> more_;
    size_t n_ = 0;
};

// Outcome of a comparison run: the result, or out of budget.
struct Outcome {
    // result is 0 when the strings compare equal, otherwise a signed value read from the side of
    // the string first passed as x.
    int32_t result;
    // Set whenever a tick found the budget spent. The backtracking exit can return a result with
    // this flag set as well.
    bool out_of_budget;
};

// Compares two strings, either of which may hold pattern codes. The model M supplies positions,
// stepping, character tests and ordering. In the main loop, code 1 leads to the any-string
// matcher, 2 to any-one and 3 to the set matcher, and inside a set code 4 closes it.
template <class M> class QuelRun {
public:
    using Pos = typename M::Pos;
    enum Op { kMain, kTail, kAnyOne, kAnyString, kSet };

    // The model is held by reference and must outlive the run. With ign set, NUL and blank
    // characters are passed over on both sides.
    QuelRun(const M &m, bool ign, int64_t budget) : m_(m), ign_(ign), budget_(budget) {}

    // Runs the state machine from op with x and y. sign records whether x is still the string
    // originally passed as x (+1) or the other one (-1), so each local result d becomes d * sign.
    Outcome run(Op op, Pos x, Pos y, bool pad, int32_t sign)
    {
        // Kept for abort_ok, which examines the whole of both strings as they stood at the start.
        x0_ = x;
        y0_ = y;
        int32_t r = 0;
        for (;;) {
            // Every pass of the outer loop spends one step, so a search that keeps backtracking
            // stops once the budget is spent.
            if (!tick()) return {0, true};
            switch (op) {
                case kMain:
                    if (m_.at_end(x)) {
                        // Tail rule with the other string: T is y, T greater
                        // means A smaller.
                        Pos t = y;
                        y = x;
                        x = t;
                        sign = -sign;
                        op = kTail;
                        continue;
                    }
                    // A code in x is consumed before dispatching, so the matcher it selects starts
                    // on what follows the code.
                    if (int c = m_.code(x); c >= 1 && c <= 3) {
                        m_.step(x);
                        op = c == 1 ? kAnyString : c == 2 ? kAnyOne : kSet;
                        pad = false;
                        continue;
                    }
                    // An ignorable character in x is skipped without consuming anything from y.
                    if (ign_ && (m_.nul_main(x) || m_.blank(x))) {
                        m_.step(x);
                        continue;
                    }
                    while (!m_.at_end(y) && ign_ && (m_.nul_main(y) || m_.blank(y))) m_.step(y);
                    // y ran out while x still has characters, so the tail rule judges x with the
                    // current sign unchanged.
                    if (m_.at_end(y)) {
                        op = kTail;
                        continue;
                    }
                    // A code in y makes y the pattern side: the two are swapped and sign negated
                    // so results still read from the original x. For example, with sign 1, a later
                    // cmp of +1 after the swap yields r = -1.
                    if (int c = m_.code(y); c >= 1 && c <= 3) {
                        m_.step(y);
                        Pos t = y;
                        y = x;
                        x = t;
                        sign = -sign;
                        op = c == 1 ? kAnyString : c == 2 ? kAnyOne : kSet;
                        pad = false;
                        continue;
                    }
                    // The first unequal pair of ordinary characters decides, and the break hands r
                    // to the backtracking code below.
                    if (int32_t d = m_.cmp(x, y); d != 0) {
                        r = d * sign;
                        break;
                    }
                    m_.step(x);
                    m_.step(y);
                    continue;
                case kTail: {
                    // x is the string with characters left; T greater = +sign.
                    bool seen = false;
                    bool done = false;
                    while (!done) {
                        // The tail loop spends its own steps so a long remainder is also bounded.
                        if (!tick()) return {0, true};
                        if (m_.at_end(x)) {
                            r = 0;
                            done = true;
                        } else if (m_.nul_main(x)) {
                            if (ign_) {
                                m_.step(x);
                                continue;
                            }
                            if (!pad) {
                                r = sign;
                            } else {
                                Pos rest = x;
                                m_.step(rest);
                                r = m_.pmchk(rest) ? sign : -sign;
                            }
                            done = true;
                        } else if (m_.blank(x)) {
                            if (ign_ || pad) {
                                if (!ign_) seen = true;
                                m_.step(x);
                                continue;
                            }
                            r = sign;
                            done = true;
                        } else if (m_.code(x) == 1) {
                            if (seen) {
                                r = sign;
                                done = true;
                            } else {
                                m_.step(x);
                                pad = false;
                            }
                        } else if (m_.code(x) == 2) {
                            r = sign;
                            done = true;
                        } else if (m_.code(x) == 3) {
                            if (seen) {
                                r = sign;
                                done = true;
                            } else {
                                m_.step(x);
                                op = kSet;
                                pad = false;
                                break;
                            }
                        } else {
                            // An ordinary character is decided directly unless pad is set and
                            // ge_blank fails. In that case pmchk of the rest decides, as for a
                            // NUL.
                            if (!pad || m_.ge_blank(x)) {
                                r = sign;
                            } else {
                                Pos rest = x;
                                m_.step(rest);
                                r = m_.pmchk(rest) ? sign : -sign;
                            }
                            done = true;
                        }
                    }
                    // Only the set code leaves the tail loop with done still false. op is then
                    // kSet, so the outer loop continues there with x past the code.
                    if (!done) continue;  // on to the set matcher
                    break;
                }
                case kAnyOne:
                    while (ign_ && !m_.at_end(y) && (m_.nul_match(y) || m_.blank(y))) m_.step(y);
                    if (m_.at_end(y)) {
                        r = sign;
                        break;
                    }
                    // Exactly one character of y is consumed before matching resumes.
                    m_.step(y);
                    op = kMain;
                    pad = false;
                    continue;
                case kAnyString: {
                    // Runs of any-string codes collapse when the model sets kSkipAnyString, and
                    // ignorable characters between them are dropped under ign.
                    while (!m_.at_end(x) && ((M::kSkipAnyString && m_.code(x) == 1) ||
                                             (ign_ && (m_.nul_match(x) || m_.blank(x)))))
                        m_.step(x);
                    // An any-string that ends the pattern matches whatever is left of y, including
                    // nothing.
                    if (m_.at_end(x)) {
                        r = 0;
                        break;
                    }
                    if (m_.at_end(y)) {
                        r = -sign;
                        break;
                    }
                    const int next = m_.code(x);
                    // filter is true only when the next item in x is an ordinary character.
                    // candidate can then jump straight to data positions that could match it. The
                    // first try is at y itself.
                    Frame f{kAnyString, x, y, y, sign, !(next >= 1 && next <= 3), false};
                    // No usable position in y means the rest of x cannot match anywhere, so x is
                    // smaller.
                    if (!candidate(f)) {
                        r = -sign;
                        break;
                    }
                    stack_.push_back(f);
                    x = f.pat;
                    y = f.dat;
                    op = kMain;
                    pad = false;
                    continue;
                }
                case kSet: {
                    // A set whose members are all ignorable, or which closes at once, is passed
                    // over without consuming a character from y.
                    bool resumed = false;
                    while (!m_.at_end(x)) {
                        if (m_.code(x) == 4) {
                            m_.step(x);
                            op = kMain;
                            pad = false;
                            resumed = true;
                            break;
                        }
                        if (ign_ && (m_.nul_match(x) || m_.blank(x)))
                            m_.step(x);
                        else
                            break;
                    }
                    if (resumed) continue;
                    while (ign_ && !m_.at_end(y) && (m_.nul_match(y) || m_.blank(y))) m_.step(y);
                    // A set needs one character from y, so an exhausted y makes x greater.
                    if (m_.at_end(y)) {
                        r = sign;
                        break;
                    }
                    bool has_prev = false, matched = false, optional = false, failed = false;
                    Pos prev = x;
                    for (;;) {
                        if (!tick()) return {0, true};
                        if (m_.at_end(x)) {
                            failed = true;
                            break;
                        }
                        if (m_.code(x) == 4) break;
                        // A dash forms an inclusive range from the previous member to the next
                        // character. For example, in a-c with y at b, order(a,b) <= 0 and
                        // order(b,c) <= 0, so the set matches.
                        if (m_.dash(x)) {
                            Pos up = x;
                            m_.step(up);
                            // A dash with no member before it, or with nothing after it, makes the
                            // set fail as unclosed or ill-formed.
                            if (!has_prev || m_.at_end(up)) {
                                failed = true;
                                break;
                            }
                            if (m_.order(prev, y) <= 0 && m_.order(y, up) <= 0) matched = true;
                            x = up;
                            m_.step(x);
                            continue;
                        }
                        // An ignorable member makes the whole set optional: it may consume a
                        // character of y or nothing.
                        if (ign_ && (m_.nul_match(x) || m_.blank(x))) optional = true;
                        if (m_.order(x, y) == 0) matched = true;
                        prev = x;
                        has_prev = true;
                        m_.step(x);
                    }
                    if (failed) {
                        r = -sign;
                        break;
                    }
                    m_.step(x);  // the close
                    Pos after = y;
                    m_.step(after);
                    // For an optional set, the branch that consumes nothing is tried first. The
                    // pushed frame keeps the consuming branch, which is taken only if a member
                    // matched.
                    if (optional) {
                        stack_.push_back(Frame{kSet, x, y, after, sign, false, matched});
                        ++optional_frames_;
                        op = kMain;
                        pad = false;
                        continue;
                    }
                    // A mandatory set that matched consumes exactly one character of y.
                    if (matched) {
                        y = after;
                        op = kMain;
                        pad = false;
                        continue;
                    }
                    r = -sign;
                    break;
                }
            }
            // A result: 0 ends the search; anything else goes back to the
            // latest choice.
            if (r == 0) return {0, false};
            // Unwinds to the latest choice. Each failed frame sets r from its own sign, so the
            // final r reflects the outermost failure.
            bool resumed = false;
            while (!resumed && !stack_.empty()) {
                Frame &f = stack_.back();
                // An any-string frame moves one position on and then lets candidate seek the next
                // try. The step comes first so a failed position is never tried twice.
                if (f.kind == kAnyString) {
                    m_.step(f.dat);
                    if (candidate(f)) {
                        x = f.pat;
                        y = f.dat;
                        sign = f.sign;
                        op = kMain;
                        pad = false;
                        resumed = true;
                    } else if (optional_frames_ == 0 && abort_ok()) {
                        r = -stack_.front().sign;
                        stack_.clear();
                    } else {
                        r = -f.sign;
                        stack_.pop_back();
                    }
                } else {
                    // The frame is copied before the pop because popping can release the storage f
                    // refers to.
                    const Frame g = f;
                    stack_.pop_back();
                    --optional_frames_;
                    // A matched optional set is retried consuming one character. Otherwise
                    // unwinding continues with r unchanged.
                    if (g.matched) {
                        x = g.pat;
                        y = g.after;
                        sign = g.sign;
                        op = kMain;
                        pad = false;
                        resumed = true;
                    }
                }
            }
            // Nothing left to resume: the last r stands, with the budget flag as it is.
            if (!resumed) return {r, out_};
        }
    }

private:
    struct Frame {
        Op kind;
        Pos pat;
        Pos dat;
        // Unused by any-string frames, which set it to their starting data position.
        Pos after;  // optional set: the data after its character
        int32_t sign;
        bool filter;  // any-string before an ordinary character
        bool matched;
    };

    // Moves f.dat to the next position worth a try, before the end.
    bool candidate(Frame &f)
    {
        if (!tick()) return false;
        // Without a filter, any position before the end of the data is a valid try.
        if (!f.filter) return !m_.at_end(f.dat);
        return m_.seek(f.dat, f.pat, true);
    }

    // The early stop holds when at most one string holds codes.
    bool abort_ok()
    {
        // Worked out once and cached, since x0_ and y0_ stay fixed for the run. The early stop is
        // refused only when pmchk holds for both starting strings.
        if (abort_ok_ < 0) abort_ok_ = m_.pmchk(x0_) && m_.pmchk(y0_) ? 0 : 1;
        return abort_ok_ == 1;
    }

    bool tick()
    {
        // A budget of 3 allows three successful ticks, at 2, 1 and 0. The fourth fails and sets
        // out_, and every later tick fails too.
        if (--budget_ >= 0) return true;
        out_ = true;
        return false;
    }

public:
    bool out() const { return out_; }

private:
    const M &m_;
    bool ign_;
    // Three states: -1 not yet known, 0 early stop refused, 1 allowed.
    int abort_ok_ = -1;  // not known yet
    Pos x0_{}, y0_{};
    int64_t budget_;
    bool out_ = false;
    // Counts the set frames currently on the stack and gates the early stop.
    int32_t optional_frames_ = 0;
    FrameStack<Frame> stack_;
};

// Legacy LIKE: status 0 and *result, or an error status.
template <class M> class LikeRun {
public:
    using Pos = typename M::Pos;
    // kRunOne consumes n data characters. kRunAny does the same and then records a '%' choice.
    // kSet matches one bracketed set.
    enum Op { kLike, kRunOne, kRunAny, kSet };

    // cb_ and unit_ are used only to report pattern syntax errors.
    LikeRun(AdfControlBlock *cb, const M &m, bool ign, const char *unit)
        : cb_(cb), m_(m), ign_(ign), unit_(unit)
    {}

    // d walks the data and p the pattern. n is the '_' count carried into kRunOne or kRunAny from
    // the kLike branch that sets it.
    int32_t run(Op op, Pos d, Pos p, int32_t n, uint32_t *result)
    {
        int32_t r = 0;
        for (;;) {
            switch (op) {
                case kLike: {
                    // The pattern is finished, so the match holds only if the data is also
                    // finished; under ign, trailing ignorable data is skipped first.
                    if (m_.at_end(p)) {
                        skip_blanks(d);
                        r = m_.at_end(d) ? 0 : 1;
                        break;
                    }
                    Pos lit = p;
                    bool literal = false;
                    // An escape needs a following character. Escaped '%', '_', '-' or escape
                    // become literals, and escaped '[' opens a set. An escaped ']' outside a set,
                    // or any other escaped character, is an error.
                    if (m_.esc(p)) {
                        Pos q = p;
                        m_.step(q);
                        if (m_.at_end(q)) return fail(E_ADF1017_PAT_ESC_AT_END, __LINE__);
                        const int k = m_.kind_out(q);
                        if (k == '%' || k == '_' || k == '-' || m_.esc(q)) {
                            lit = q;
                            literal = true;
                        } else if (k == '[') {
                            m_.step(q);
                            p = q;
                            op = kSet;
                            continue;
                        } else if (k == ']') {
                            return fail(E_ADF1015_PAT_BAD_SET, __LINE__);
                        } else {
                            return fail(E_ADF1018_PAT_LIKE_ESC, __LINE__);
                        }
                    }
                    if (!literal) {
                        const int k = m_.kind_out(p);
                        // Collects a run of '_' and '%' into one step, skipping ignorable
                        // characters under ign. For example, with ign off, _%_x gives n = 2 and
                        // kRunAny, with p left at x.
                        if (k == '_' || k == '%') {
                            n = 0;
                            bool any = false;
                            for (;;) {
                                const int j = m_.kind_out(p);
                                if (j == '_')
                                    ++n;
                                else if (j == '%')
                                    any = true;
                                else if (!(ign_ && blankish(p)))
                                    break;
                                m_.step(p);
                                if (m_.at_end(p)) break;
                            }
                            op = any ? kRunAny : kRunOne;
                            continue;
                        }
                        if (ign_ && blankish(p)) {
                            m_.step(p);
                            continue;
                        }
                    }
                    // A literal is still due but the data is finished, so there is no match.
                    if (m_.at_end(d)) {
                        r = -1;
                        break;
                    }
                    skip_blanks(d);
                    if (m_.at_end(d)) {
                        r = -1;
                        break;
                    }
                    // For an escaped literal, lit points past the escape, so the comparison and
                    // the step that follows both skip the escape character.
                    if (int32_t diff = m_.cmp(d, lit); diff != 0) {
                        r = diff;
                        break;
                    }
                    m_.step(d);
                    p = lit;
                    m_.step(p);
                    continue;
                }
                case kRunOne:
                case kRunAny: {
                    bool short_of_data = false;
                    // Each '_' consumes one data character, with ignorable data skipped before it
                    // under ign.
                    for (; n > 0; --n) {
                        skip_blanks(d);
                        if (m_.at_end(d)) {
                            short_of_data = true;
                            break;
                        }
                        m_.step(d);
                    }
                    if (short_of_data) {
                        r = -1;
                        break;
                    }
                    if (op == kRunAny) {
                        // A trailing '%' swallows any remaining data.
                        if (m_.at_end(p)) {
                            r = 0;
                            break;
                        }
                        // Before an ordinary character only the positions
                        // that hold it can match; the others fail at once.
                        const int k = m_.kind_out(p);
                        // Filtering is used only with ign off and an unescaped ordinary character
                        // next. Otherwise every data position, starting at d, is a candidate.
                        Frame f{p, d, !ign_ && !m_.esc(p) && k != '_' && k != '%'};
                        if (f.filter && !m_.seek(f.dat, p, false)) {
                            r = -1;
                            break;
                        }
                        d = f.dat;
                        stack_.push_back(f);
                    }
                    op = kLike;
                    continue;
                }
                case kSet: {
                    // Ignorable data is skipped before the set is tested.
                    skip_blanks(d);
                    // Parses the set and tests it in one pass. A leading dash counts as a member.
                    // A dash after a range, or a dash followed by anything other than a member, is
                    // an error.
                    enum { kStart, kAfterMember, kAfterDash, kAfterRange } state = kStart;
                    Pos prev = p;
                    bool matched = false;
                    // With no data left, nothing matches, but the whole set is still parsed so its
                    // syntax errors are reported.
                    const bool has_d = !m_.at_end(d);
                    bool finish = false, empty = false;
                    while (!finish) {
                        if (m_.at_end(p)) return fail(E_ADF1015_PAT_BAD_SET, __LINE__);
                        enum { kMember, kDash, kEnd } tok;
                        Pos t = p;
                        if (m_.esc(p)) {
                            Pos q = p;
                            m_.step(q);
                            if (m_.at_end(q)) return fail(E_ADF1017_PAT_ESC_AT_END, __LINE__);
                            const int k = m_.kind_in(q);
                            // Inside a set, escape plus ']' closes it. Escape plus '[' and an
                            // unescaped '%' or '_' are rejected.
                            if (k == '%' || k == '_' || k == '-' || m_.esc(q))
                                tok = kMember;
                            else if (k == ']')
                                tok = kEnd;
                            else if (k == '[')
                                return fail(E_ADF1016_PAT_SET_SPECIAL, __LINE__);
                            else
                                return fail(E_ADF1018_PAT_LIKE_ESC, __LINE__);
                            t = q;
                            p = q;
                            m_.step(p);
                        } else {
                            const int k = m_.kind_in(p);
                            if (k == '%' || k == '_')
                                return fail(E_ADF1016_PAT_SET_SPECIAL, __LINE__);
                            if (k != '-' && ign_ && blankish(p)) {
                                m_.step(p);
                                continue;
                            }
                            tok = k == '-' ? kDash : kMember;
                            m_.step(p);
                        }
                        switch (state) {
                            case kStart:
                                if (tok == kEnd) {
                                    finish = empty = true;
                                } else {
                                    prev = t;
                                    state = kAfterMember;
                                }
                                break;
                            case kAfterMember:
                                if (tok == kDash) {
                                    state = kAfterDash;
                                } else {
                                    // A member is tested only when the next token shows it is not
                                    // the low end of a range.
                                    if (has_d && m_.order(d, prev) == 0) matched = true;
                                    if (tok == kEnd)
                                        finish = true;
                                    else
                                        prev = t;
                                }
                                break;
                            case kAfterDash:
                                if (tok != kMember) return fail(E_ADF1015_PAT_BAD_SET, __LINE__);
                                // A range whose high end orders below its low end is an error. For
                                // example, with escape plus '[', then a, -, c, then escape plus
                                // ']', the range a to c is tested against d and the escaped ']'
                                // closes the set.
                                if (m_.order(t, prev) < 0)
                                    return fail(E_ADF1015_PAT_BAD_SET, __LINE__);
                                if (has_d && m_.order(prev, d) <= 0 && m_.order(d, t) <= 0)
                                    matched = true;
                                state = kAfterRange;
                                break;
                            case kAfterRange:
                                if (tok == kDash) return fail(E_ADF1015_PAT_BAD_SET, __LINE__);
                                if (tok == kEnd) {
                                    finish = true;
                                } else {
                                    prev = t;
                                    state = kAfterMember;
                                }
                                break;
                        }
                    }
                    // An empty set consumes no data.
                    if (empty) {
                        op = kLike;
                        continue;
                    }
                    if (!matched) {
                        r = -1;
                        break;
                    }
                    m_.step(d);
                    op = kLike;
                    continue;
                }
            }
            // Without a pending '%' choice, r is final. A negative r is stored modulo 2^32, so -1
            // becomes 0xFFFFFFFF.
            if (r == 0 || stack_.empty()) {
                *result = static_cast<uint32_t>(r);
                return STATUS_OK;
            }
            // A failed try of the latest '%': the next data position, up
            // to and including the end.  Once its last position failed,
            // the earlier '%' runs fail too.
            Frame &f = stack_.back();
            // Tries run up to and including the end of the data, because the rest of the pattern
            // may match nothing there.
            if (m_.at_end(f.dat)) {
                *result = static_cast<uint32_t>(-1);
                return STATUS_OK;
            }
            m_.step(f.dat);
            // With a filter, positions without the pattern's next character are passed over, and
            // running out of them fails the match.
            if (f.filter && !m_.seek(f.dat, f.pat, false)) {
                *result = static_cast<uint32_t>(-1);
                return STATUS_OK;
            }
            d = f.dat;
            p = f.pat;
            op = kLike;
        }
    }

private:
    struct Frame {
        Pos pat;
        Pos dat;
        bool filter;  // only positions holding the pattern's next character
    };
    bool blankish(const Pos &x) const { return m_.nul_match(x) || m_.blank(x); }
    // Does nothing unless ign is set.
    void skip_blanks(Pos &x) const
    {
        while (ign_ && !m_.at_end(x) && blankish(x)) m_.step(x);
    }
    // Reports the code with this run's unit and the caller's line, and returns the resulting
    // status.
    int32_t fail(int32_t code, int32_t line) { return aduErrorFcn(cb_, code, unit_, line, 0); }

    AdfControlBlock *cb_;
    const M &m_;
    bool ign_;
    const char *unit_;
    FrameStack<Frame> stack_;
};

}  // namespace adu_legacy

#endif
