// Entry of the kpload command.
#include "kpload.h"

#include <csignal>
#include <cstdio>
#include <new>

int main(int argc, char **argv)
{
    // A closed standard output is reported, never a death by SIGPIPE that
    // would hide whether the rows were committed.
    std::signal(SIGPIPE, SIG_IGN);
    // So is a write past the process's file size limit (ulimit -f): the
    // write fails and the load reports it, whichever thread made it.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return kpload_finish_stdout(kpload_main(argc, argv));
    } catch (const std::bad_alloc &) {
        // Memory ran out outside the load's own steps (which report it
        // themselves); nothing was committed after it.
        std::fputs("Out of memory\n", stderr);
        return 1;
    }
}
