// A compiled expression as text, for tests that compare a whole expression
// in one assertion.
#ifndef CX_LISTING_H
#define CX_LISTING_H

#include <string>

namespace cx_test {

// "used U const C vlt V base B" and then one line per non-empty segment:
// "S<n> f<flags> first..last:" followed by its chain, each instruction as
// " @<offset> <opcode>" with its operands "(<length> <type> <base>+<offset>)"
// and a '!' after an operand whose bytes 20-23 are not zero.
std::string listing(const void *cx);

}  // namespace cx_test

#endif
