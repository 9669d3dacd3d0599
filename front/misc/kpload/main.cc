// Entry of the kpload command.
#include "kpload.h"

#include <csignal>

int main(int argc, char **argv)
{
    // A closed standard output is reported, never a death by SIGPIPE that
    // would hide whether the rows were committed.
    std::signal(SIGPIPE, SIG_IGN);
    return kpload_finish_stdout(kpload_main(argc, argv));
}
