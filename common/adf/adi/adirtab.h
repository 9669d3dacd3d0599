/*
 * adirtab.h - the per-type tables of the registry and the type index.
 *
 * dt_class, dt_storage_class, dt_geom_dims and dt_precedence are indexed by
 * the absolute datatype id 0 to 142 (read for ids below 142); they are
 * generated with the registry tables from common/adf/adi/data.
 */
#ifndef ADIRTAB_H_INCLUDED
#define ADIRTAB_H_INCLUDED

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ADI_PERTYPE_IDS 143 /* entries of the per-type tables: ids 0..142 */

/* Type class: 1 any type, 2 numeric, 3 boolean, 4 bit, 5 byte and key,
 * 6 character, 7 UTF-16 character, 8 date/time, 9 interval, 10 network
 * address, 11 geometry, 12 list, 13 meta; 0 none. */
extern const int32_t dt_class[ADI_PERTYPE_IDS];
/* Storage class: 1 fixed-length string, 2 counted varying string, 3 long
 * value, 4 locator, 5 bit varying; 0 none. */
extern const int32_t dt_storage_class[ADI_PERTYPE_IDS];
/* Number of dimensions of a spatial type; 0 otherwise. */
extern const int32_t dt_geom_dims[ADI_PERTYPE_IDS];
/* Resolution precedence weights: QUEL, QUEL alternative, SQL, SQL
 * alternative (only the low byte counts, as a signed value). */
extern const int32_t dt_precedence[ADI_PERTYPE_IDS][4];

/* Type index of a datatype id (the sign of a nullable id is ignored): the
 * id itself for 1 to 141, the id less 8050 for 8192 to 8333 (142 to 283),
 * the id less 16100 for 16384 to 16526 (284 to 426).  Any other id has no
 * index slot and gives -1: callers must test before they index.  The ids
 * 142 to 8191 and 8334 to 16383 are refused rather than folded onto the
 * slots of other types. */
int32_t adi_type_index(int32_t id);

#ifdef __cplusplus
}
#endif

#endif /* ADIRTAB_H_INCLUDED */
