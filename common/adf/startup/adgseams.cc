// Start-up calls into the function-language framework (adeexec_boot),
// which is not built yet.  This weak default stands in until the real
// routine lands; delete it together with the unit that defines it.

#include "adgstartup.h"

// No function language is installed yet: nothing to boot.
extern "C" __attribute__((weak)) void adeexec_boot(void) {}
