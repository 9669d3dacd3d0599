/* MO: management objects of the compatibility layer.
 *
 * A facility defines classes of management objects with MOclassdef, giving a
 * table of MoClassEntry rows.  A client reads an object with MOget, walks
 * objects with MOgetnext and changes a writable object with MOset.  An object
 * is named by its class id (a text such as "exp.adf.adg.dt_name") and an
 * instance text (a row number such as "17", or "0" for a single-instance
 * class).
 *
 * Reading an object: the class's index routine maps the instance text to an
 * object address (message MO_GET), then the class's get routine formats the
 * member at that address plus the class's offset into the caller's buffer.
 * Walking: the index routine is asked for the instance after the given one
 * (message MO_GETNEXT); the empty instance text starts a class.  When a class
 * has no further instance the walk continues with the first instance of the
 * next class in byte order of the class ids; after the last class MOgetnext
 * answers MO_NO_NEXT.
 *
 * Permissions: a class's permission word holds five 3-bit groups, one per
 * privilege level; in each group bit 0x2 allows reading and bit 0x4 writing
 * (MO_READ and MO_WRITE collect those bits over all levels).  A client passes
 * the permission bits it holds (valid_perms); an access is allowed when the
 * class's word and valid_perms share a bit of the access's kind.
 *
 * The registry is safe for concurrent use.  Integer members are read and
 * written with atomic loads and stores of their own width, so a variable that
 * other threads read while a client sets it may be declared std::atomic.
 */
#ifndef KPLOAD_COMPAT_MO_H
#define KPLOAD_COMPAT_MO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Index messages. */
#define MO_GET 1
#define MO_GETNEXT 2

/* Permission bits. */
#define MO_READ 0x2492
#define MO_WRITE 0x4924

/* Statuses. */
#define MO_OK 0
#define MO_NO_CLASS 0xD54001           /* no class of that id */
#define MO_NO_READ 0xD54002            /* class not readable with the caller's permissions */
#define MO_NO_WRITE 0xD54003           /* class not writable */
#define MO_BAD_MSG 0xD54004            /* index routine given an unknown message */
#define MO_NO_NEXT 0xD54005            /* walk ended: no class after the last */
#define MO_BAD_SIZE 0xD54006           /* integer member of a size other than 1, 2, 4, 8 */
#define MO_INSTANCE_TRUNCATED 0xD54008 /* instance text does not fit its buffer */
#define MO_BAD_VALUE 0xD54009          /* set value not an integer or out of the member's range */
#define MO_BAD_CLASSDEF 0xD5400A       /* class table or argument unusable */
#define MO_NO_INSTANCE 0xD5400B        /* no such instance */
#define MO_VALUE_TRUNCATED 0xD54011    /* value text does not fit its buffer */

/* Get routine: formats the member at object + offset (size bytes; 0 for a
 * computed value) into buf (buf_len bytes, NUL-terminated). */
typedef int32_t (*MO_GET_METHOD)(int32_t offset, int32_t size, void *object, int32_t buf_len,
                                 char *buf);
/* Set routine: stores the text value into the member at object + offset. */
typedef int32_t (*MO_SET_METHOD)(int32_t offset, int32_t size, void *object, const char *value);
/* Index routine: message MO_GET maps instance to *object; MO_GETNEXT maps the
 * instance after instance to *object and writes that instance's text into
 * next_instance (next_len bytes). */
typedef int32_t (*MO_INDEX_METHOD)(int32_t msg, void *cdata, int32_t next_len, const char *instance,
                                   void **object, char *next_instance);

/* One class definition; a row with a null mo_classid ends a table.  The table
 * must stay in place while the classes are defined. */
typedef struct MoClassEntry {
    int32_t mo_flags;           /* 0 */
    const char *mo_classid;     /* class id text */
    int32_t mo_size;            /* bytes of the member; 0 for computed values */
    int32_t mo_perms;           /* permission word */
    const char *mo_index_class; /* class id of the index class; null for single-instance classes */
    int64_t mo_offset;          /* member offset inside the object */
    MO_GET_METHOD mo_get;
    MO_SET_METHOD mo_set;     /* null refuses writes, like MOnoset */
    void *mo_cdata;           /* class data handed to the index routine */
    MO_INDEX_METHOD mo_index; /* null: MOcdata_index */
} MoClassEntry;

/* Defines the classes of table (at most nelem rows, up to the null class id).
 * Defining a class id again replaces its earlier definition. */
int32_t MOclassdef(int32_t nelem, const MoClassEntry *table);

/* Removes the class of that id (MO_NO_CLASS when it is not defined). */
int32_t MOclassdel(const char *classid);

/* Reads one object into buf (*buf_len bytes on entry, the text length on
 * return); *perms (optional) receives the class's permission word. */
int32_t MOget(int32_t valid_perms, const char *classid, const char *instance, int32_t *buf_len,
              char *buf, int32_t *perms);

/* Walk step: classid (class_len bytes) and instance (instance_len bytes) name
 * the current object and are replaced by the next readable one, whose value
 * is written as in MOget.  An empty class id starts at the first class. */
int32_t MOgetnext(int32_t valid_perms, int32_t class_len, int32_t instance_len, char *classid,
                  char *instance, int32_t *buf_len, char *buf, int32_t *perms);

/* Writes one object from its text value. */
int32_t MOset(int32_t valid_perms, const char *classid, const char *instance, const char *value);

/* Standard routines for class tables. */
int32_t MOintget(int32_t offset, int32_t size, void *object, int32_t buf_len, char *buf);
int32_t MOstrget(int32_t offset, int32_t size, void *object, int32_t buf_len, char *buf);
int32_t MOstrpget(int32_t offset, int32_t size, void *object, int32_t buf_len, char *buf);
int32_t MOpvget(int32_t offset, int32_t size, void *object, int32_t buf_len, char *buf);
int32_t MOintset(int32_t offset, int32_t size, void *object, const char *value);
int32_t MOnoset(int32_t offset, int32_t size, void *object, const char *value);
/* Index of a single-instance class: instance "0" is the class data. */
int32_t MOcdata_index(int32_t msg, void *cdata, int32_t next_len, const char *instance,
                      void **object, char *next_instance);

/* Output helpers: write the decimal text of val, or the text str, into dest
 * (dest_len bytes, NUL-terminated); when it does not fit, as much as fits is
 * written and errstat is returned. */
int32_t MOlongout(int32_t errstat, int64_t val, int32_t dest_len, char *dest);
int32_t MOstrout(int32_t errstat, const char *str, int32_t dest_len, char *dest);

#ifdef __cplusplus
}
#endif

#endif
