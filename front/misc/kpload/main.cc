// Entry of the kpload command. The command flow is being built; until it
// lands the executable only states its usage.
#include <cstdio>

int main(int, char **)
{
    std::fputs("Usage: kpload [options] database file ...\n", stderr);
    return 1;
}
