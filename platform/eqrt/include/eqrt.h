/*
 * eqrt.h - the embedded-query runtime: the command's database session.
 *
 * The session runs on an embedded SQLite database file (see README.md in
 * this folder for the data directory, the catalogs and the settings).
 * One session per process.  Every statement starts with QXsqInit(&sqlca)
 * and is judged afterwards by the status record:
 *   sqlcode < 0    failure; the error text is had with QXLQisInqSqlio(63)
 *   sqlcode == 100 no (further) row after a fetch
 *   sqlcode == 0   done
 *
 * Statement shapes:
 *   singleton select:  QXsqInit, QXsqMods(1), QXwritio(text)...,
 *                      QXputdomio(parameter)..., QXretinit,
 *                      while (QXnextget()) { QXgetdomio(column)... },
 *                      QXsqFlush
 *   cursor:            QXsqInit, QXcsOpen(name, id1, id2), QXwritio...,
 *                      QXputdomio..., QXcsQuery;
 *                      then per row: QXsqInit, if (QXcsRetScroll(name, id1,
 *                      id2)) { QXcsGetio(column)...; QXcsERetrieve(); };
 *                      QXsqInit, QXcsClose(name, id1, id2)
 *   execute immediate: QXsqInit, QXsqExImmed(text), QXsyncup
 *   commit / rollback: QXsqInit, QXxact(QX_XACT_COMMIT / QX_XACT_ROLLBACK)
 *
 * A parameter given with QXputdomio is bound as a value; it is never
 * pasted into the statement text.  Each parameter stands where it was
 * given, followed by one blank, so "a=" <param> "and b=" <param> reads as
 * "a=? and b=? ".
 */
#ifndef KPLOAD_EQRT_H
#define KPLOAD_EQRT_H

#include <stdint.h>

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status record -------------------------------------------------- */

typedef struct QXSQLCA {
    char sqlcaid[8]; /* "SQLCA" */
    int32_t sqlcabc; /* size of the record */
    int32_t sqlcode; /* < 0 failure, 100 no row, 0 done */
    struct {
        int16_t sqlerrml;  /* length of sqlerrmc */
        char sqlerrmc[70]; /* start of the error text, NUL-terminated */
    } sqlerrm;
    char sqlerrp[8];
    int32_t sqlerrd[6]; /* sqlerrd[2]: rows fetched or touched */
    char sqlwarn[8];
    char sqlstate[6]; /* "00000", "02000" (no row) or "HY000" */
} QXSQLCA;

/* The status record the command passes to QXsqInit. */
extern QXSQLCA sqlca;

/* sqlcode values. */
#define QX_SQL_OK 0
#define QX_SQL_NOROW 100
#define QX_SQL_SYNTAX (-30100)   /* statement not known, malformed or bad SQL */
#define QX_SQL_NOTABLE (-30110)  /* table missing, or not one the statement takes */
#define QX_SQL_CONVERT (-30120)  /* a result does not fit or convert */
#define QX_SQL_SEQUENCE (-30130) /* call out of order, bad argument */
#define QX_SQL_CONNECT (-30140)  /* no session; database missing or unusable */
#define QX_SQL_BUSY (-30150)     /* the database file is locked */
#define QX_SQL_READONLY (-30160) /* the database file cannot be written */
#define QX_SQL_CORRUPT (-30170)  /* the database file is damaged */
#define QX_SQL_PROCESS (-30180)  /* the session belongs to another process */
#define QX_SQL_INTERNAL (-30190) /* anything else the database reports */
#define QX_SQL_ENGINE (-39100)   /* the engine side of a load failed */

/* Host data types of QXputdomio / QXgetdomio / QXcsGetio. */
#define QX_TYPE_INT 30  /* int32_t, length 4 */
#define QX_TYPE_CHAR 32 /* char buffer of the given size, NUL included */

/* QXxact operations. */
#define QX_XACT_ROLLBACK 2
#define QX_XACT_COMMIT 3

/* Session items. */
#define QX_ITEM_CONNECT_OPTIONS 15 /* set: 1 lets QXsqConnect take option texts */
#define QX_ITEM_ERROR_TEXT 63      /* inquire: the last statement's error text */
#define QX_ITEM_SERVER_HOST 82     /* inquire: the session's server host name */

/* ---- Front-end utilities -------------------------------------------- */

/* 0 when the runtime is ready (always, once the process can run). */
int32_t QXUGinit(void);

/* ---- Session -------------------------------------------------------- */

/* Starts a statement: clears *ca (and makes it the record the following
 * calls fill) and the last error text. */
void QXsqInit(QXSQLCA *ca);

/* Sets a session item for the next connect; only QX_ITEM_CONNECT_OPTIONS
 * is known (others: sqlcode QX_SQL_SEQUENCE).  This and QXsqUser serve the
 * next QXsqConnect only. */
void QXLQssSetSqlio(int32_t item, int32_t value);

/* The real user of the next connect (the session's user unless "+user="
 * names another).  At most 32 printable bytes (a longer name makes the
 * connect fail); NULL or "" clears it. */
void QXsqUser(const char *user);

/* Connects to database.  The variable part is a list of option texts
 * ending with NULL; empty texts are skipped.  Known options (they need
 * QX_ITEM_CONNECT_OPTIONS set to 1):
 *   "+user=NAME"       the session's effective user
 *   "-dbms_password"   followed by one more text, the password
 * language must be 0. */
void QXsqConnect(int32_t language, const char *database, ...);

/* Ends the session; an open transaction is rolled back.  In a forked child
 * the parent's session is only forgotten, never touched. */
void QXsqDisconnect(void);

/* ---- Statement text and parameters ----------------------------------- */

/* 1: the next statement is a singleton select. */
void QXsqMods(int32_t mode);

/* Appends text to the statement. */
void QXwritio(const char *text);

/* Appends a parameter to the statement.  type QX_TYPE_CHAR: value is a
 * text of length bytes, or NUL-terminated when length is 0. */
void QXputdomio(int32_t type, int32_t length, const void *value);

/* ---- Singleton select ------------------------------------------------ */

/* Runs the select.  More than one row is a failure. */
void QXretinit(void);
/* Non-zero: a row is there to fetch (once). 0: none (sqlcode 100 when the
 * select gave no row). */
int32_t QXnextget(void);
/* Fetches the next column of the row, in select order:
 *   QX_TYPE_INT:  length 4, buffer an int32_t; NULL gives 0
 *   QX_TYPE_CHAR: length = buffer size (NUL included, at least 1); the
 *                 text is cut at length - 1 bytes (never inside a UTF-8
 *                 character), NUL-terminated, not blank-padded; NULL gives
 *                 the empty text.  A one-character flag needs 2 bytes. */
void QXgetdomio(int32_t type, int32_t length, void *buffer);
/* Ends the select. */
void QXsqFlush(void);
/* When *ca holds a failure: prints its error text on standard error, ends
 * the session (rolling back) and ends the process with status 1. */
void QXsqStop(QXSQLCA *ca);

/* ---- Cursors ---------------------------------------------------------- */

void QXcsOpen(const char *name, int32_t id1, int32_t id2);
/* Runs the cursor's select (text and parameters given since QXcsOpen). */
void QXcsQuery(void);
/* Non-zero: the next row was fetched; 0 with sqlcode 100 at the end. */
int32_t QXcsRetScroll(const char *name, int32_t id1, int32_t id2);
/* Fetches the next column of the current row (rules of QXgetdomio). */
void QXcsGetio(int32_t type, int32_t length, void *buffer);
/* Ends the fetch of one row. */
void QXcsERetrieve(void);
void QXcsClose(const char *name, int32_t id1, int32_t id2);

/* ---- Execute immediate ---------------------------------------------- */

/* Gives the statement; QXsyncup runs it.  The statements known:
 *   set autocommit off
 *   prepare for zelk insert on TABLE
 *   prepare for zelk copy into TABLE with streams=N
 *   copy table TABLE from external
 *   create stats for TABLE
 * Any other text fails with QX_SQL_SYNTAX. */
void QXsqExImmed(const char *text);
void QXsyncup(void);

/* ---- Transactions ------------------------------------------------------ */

void QXxact(int32_t operation);

/* ---- Inquiry ------------------------------------------------------------ */

/* Copies a session item's text into buffer (size bytes, NUL included):
 * QX_ITEM_ERROR_TEXT or QX_ITEM_SERVER_HOST; other items give "". */
void QXLQisInqSqlio(int32_t item, char *buffer, int32_t size);

/* The session's AdfControlBlock (NULL without a session).  Its
 * string_truncation comes from QX_KPLOAD_STRING_TRUNCATION. */
AdfControlBlock *QXLQasGetThrAdfcb(void);

/* ---- Front-end utilities for the load handle --------------------------- */

/* Writes the table identifier of owner.table into buffer (872 bytes):
 * "owner"."table", each a delimited identifier with its double quotes
 * doubled.  0 when written; non-zero (buffer "") when a name is NULL or
 * the text does not fit. */
int32_t cui_print_table_id(const char *table, const char *owner, char *buffer);

/* Writes the attribute list text (length bytes) in engine form into buffer
 * (room for 3 x length + 1 bytes): the column names, each folded by the
 * case rules (regular_case for plain names, delimited_case for names in
 * double quotes) and written as a delimited identifier, separated by
 * commas.  0 on success; non-zero for a malformed list (buffer ""). */
int32_t cui_process_attributes(const char *text, int32_t length, const char *regular_case,
                               const char *delimited_case, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
