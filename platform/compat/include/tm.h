/*
 * tm.h - time zones from the system time-zone database (TZif files under
 * /usr/share/zoneinfo) and the two-digit-year cut-off.
 *
 * The installation's zone is named by the installation variable
 * QX_TIMEZONE_NAME, else by TZ, else read from the system's zone file
 * /etc/localtime, else UTC (no such file). A name, after a leading ':' is
 * dropped, is one of:
 *   - a zone of the database, relative to /usr/share/zoneinfo: letters,
 *     digits and "_+-./", no "." or ".." part ("Europe/Berlin"); the
 *     database directory written in front is dropped
 *     ("/usr/share/zoneinfo/Europe/Berlin" is "Europe/Berlin");
 *   - an absolute path to a zone file (TZif) anywhere ("/etc/localtime",
 *     "/opt/zones/berlin"); only a regular file is read, and a relative
 *     path is never read from the current directory;
 *   - a POSIX rule with explicit dates ("EST5EDT,M3.2.0,M11.1.0").
 * TMtz_name gives the zone name for a zone of the database; for a zone file
 * elsewhere, the zone name of the target when the path is a symbolic link
 * into a zoneinfo directory (as /etc/localtime usually is), else the path
 * itself, cut to its last 252 bytes after "..." when longer than 255 bytes
 * (the longest name a serialised zone holds); for a rule, the rule text.
 */
#ifndef KPLOAD_COMPAT_TM_H
#define KPLOAD_COMPAT_TM_H

#include "compat_types.h"

#define TM_SERIAL_SIZE 4096    /* buffer of TMtz_serialize */
#define TM_NO_YEAR_CUTOFF (-1) /* two-digit years go into the current century */

#define E_TM_BAD_ZONE 0x10801 /* a zone name that is not allowed or not found */
#define E_TM_BAD_FILE 0x10802 /* not a regular TZif file of at most 1 MiB */
#define E_TM_NO_MEMORY 0x10803
#define E_TM_BAD_BUFFER 0x10804 /* serial buffer too small or not a serialised zone */
#define E_TM_BAD_CUTOFF 0x10805 /* QX_YEAR_CUTOFF is not an integer 0..99 */
#define E_TM_BAD_ARG 0x10806
#define E_TM_NO_ACCESS 0x10807 /* a zone file that exists but cannot be opened */

/* Kinds of TMtz_search. */
#define TM_GMT_SECS 0   /* the seconds are GMT */
#define TM_LOCAL_SECS 1 /* the seconds are local wall-clock time */

COMPAT_BEGIN_DECLS

/* Loads the installation's zone: *zone = its handle (free with TMtz_free).
 * A system zone file that is missing gives UTC; one that cannot be read or
 * is not a zone file is an error. */
STATUS TMtz_init(PTR *zone);
/* Where TMtz_init takes the zone from, for messages: *variable =
 * "QX_TIMEZONE_NAME" or "TZ" (the first one set and not empty) and *value =
 * its text (owned by the environment); or, when neither is set, *variable =
 * null and *value = "/etc/localtime". Either pointer may be null. */
void TMtz_setting(const char **variable, const char **value);
/* Loads the named zone (tests, and zones named by a session). */
STATUS TMtz_load(const char *name, PTR *zone);
void TMtz_free(PTR zone);
/* Name of the zone ("UTC", "Europe/Berlin", "/opt/zones/berlin", ...). */
const char *TMtz_name(const PTR zone);

/* Writes the zone into buffer (size at least TM_SERIAL_SIZE is always
 * enough; format in platform/compat/README.md). A zone with more transitions
 * than fit keeps the latest ones. */
STATUS TMtz_serialize(const PTR zone, char *buffer, size_t size);
/* Rebuilds a zone from a serialised buffer (free with TMtz_free). */
STATUS TMtz_deserialize(const char *buffer, size_t size, PTR *zone);

/* The zone's offset from GMT in seconds (east positive) at the instant secs
 * (seconds since 1970) of kind TM_GMT_SECS or TM_LOCAL_SECS. A local time
 * that is skipped (spring gap) or repeated (autumn overlap) gets the offset
 * in force just before the change: 02:30 in a gap reads as 03:30 daylight
 * time, a repeated time as its first instant. */
int32_t TMtz_search(const PTR zone, int32_t kind, int64_t secs);
/* Non-zero when daylight saving time is in force at GMT instant secs. */
int32_t TMtz_isdst(const PTR zone, int64_t secs);

/* The installation's zone of the given name, loaded on first use and kept
 * for the life of the process (the handle a session's control block
 * holds): never free it. Safe from several threads. A failure is not kept. */
STATUS TMtz_cached(const char *name, PTR *zone);

/* Days in the year (365 or 366), Gregorian leap rule for every year; also
 * stored in *days when days is not null. */
int32_t TMyrsize(int32_t year, int32_t *days);

/* The current time: seconds since 1970 (GMT) and nanoseconds. */
typedef struct TM_NOW {
    int64_t TM_secs;
    int32_t TM_nsecs;
} TM_NOW;

/* Reads the real-time clock (CLOCK_REALTIME), or the pinned time. Every
 * reading of the current time in the facility goes through here. */
void TMnow(TM_NOW *now);
/* Tests: pins the clock to *at; null lets it run again. */
void TMnow_pin(const TM_NOW *at);

/* *cutoff = the installation's two-digit-year cut-off: QX_YEAR_CUTOFF (an
 * integer 0..99), or TM_NO_YEAR_CUTOFF when unset. A bad value gives
 * E_TM_BAD_CUTOFF and TM_NO_YEAR_CUTOFF. */
STATUS TMtz_year_cutoff(int32_t *cutoff);

COMPAT_END_DECLS

#endif
