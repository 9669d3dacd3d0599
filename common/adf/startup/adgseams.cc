// Start-up calls into two subsystems that are not built yet: the Unicode
// collation cache (adu_col_init) and the function-language framework
// (adeexec_boot).  These weak defaults stand in until the real routines
// land; delete each one together with the unit that defines it for real.

#include "adgstartup.h"

// The collation cache has nothing to set up yet: report it ready.
extern "C" __attribute__((weak)) int32_t adu_col_init(void) { return 0; }

// No function language is installed yet: nothing to boot.
extern "C" __attribute__((weak)) void adeexec_boot(void) {}
