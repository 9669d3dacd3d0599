/*
 * compat.h - the compatibility layer: basic types and status values, and
 * every area's header.
 *
 * Every routine has C linkage. Statuses are 32-bit: OK (0) means done; the
 * other values are listed by area in the area's header.
 */
#ifndef KPLOAD_COMPAT_H
#define KPLOAD_COMPAT_H

#include "compat_types.h"
#include "bt.h"
#include "cm.h"
#include "cr.h"
#include "cmucs2.h"
#include "cv.h"
#include "dl.h"
#include "ex.h"
#include "hsh.h"
#include "id.h"
#include "lo.h"
#include "me.h"
#include "mh.h"
#include "nm.h"
#include "pm.h"
#include "si.h"
#include "st.h"
#include "tm.h"
#include "tr.h"

/* Message lookup and management objects, when present. */
#if defined(__has_include)
#if __has_include("er.h")
#include "er.h"
#endif
#if __has_include("mo.h")
#include "mo.h"
#endif
#endif

#endif
