// Bit maps.
#include "bt.h"

extern "C" void qxBTset(int32_t bit, char *map)
{
    map[bit / 8] = static_cast<char>(map[bit / 8] | (1 << (bit % 8)));
}

extern "C" void qxBTclear(int32_t bit, char *map)
{
    map[bit / 8] = static_cast<char>(map[bit / 8] & ~(1 << (bit % 8)));
}

extern "C" int32_t qxBTtest(int32_t bit, const char *map)
{
    return (map[bit / 8] >> (bit % 8)) & 1;
}
