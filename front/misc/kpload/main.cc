// Entry of the kpload command.
#include "kpload.h"

int main(int argc, char **argv) { return kpload_main(argc, argv); }
