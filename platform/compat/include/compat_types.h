/* compat_types.h - types and status values shared by the compatibility layer. */
#ifndef KPLOAD_COMPAT_TYPES_H
#define KPLOAD_COMPAT_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define COMPAT_BEGIN_DECLS extern "C" {
#define COMPAT_END_DECLS }
#else
#define COMPAT_BEGIN_DECLS
#define COMPAT_END_DECLS
#endif

typedef int32_t STATUS;
typedef void *PTR;
typedef unsigned char u_char;

#ifndef OK
#define OK 0
#endif
#ifndef FAIL
#define FAIL 1
#endif

#endif
