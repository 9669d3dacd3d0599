/*
 * adeint.h - the interpreter's inside: the state of one run and one
 * instruction as the units that perform instructions see it.
 *
 * ade_execute_cx (adeexecute.cc) walks a segment and, for every
 * instruction, fills an AdeStep: the instruction's opcode, its operands
 * (copied out of the buffer, so aligned) and their addresses, each computed
 * once.  The units that perform instructions get the run and the step and
 * return a status: 0 and 4 let the run go on (4 is kept as the run's
 * warning), any other status ends the run with it.  A step changes the
 * run's condition, pattern state and the request's out fields directly.
 *
 * The inline arithmetic, scalar functions and aggregates are performed by
 * ade_exec_arith, reached for every id that ADE_INLINE_ARITH_IDS lists, and
 * the date branch of ADE_AVERAGE / ADE_AVERAGE_NULL by ade_exec_date_avg;
 * until their unit is built, weak stand-ins record 0x29998 with their
 * names.
 *
 * Nothing with a destructor lives across a step: an arithmetic exception
 * raised by a step (EXsignal) may leave the run through the host's
 * handler.
 */
#ifndef ADEINT_H_INCLUDED
#define ADEINT_H_INCLUDED

#include <stdint.h>

#include "ade.h"
#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operands prepared for one instruction at most (the list searches read
 * their operands themselves and have no such bound). */
#define ADE_MAX_PREPARED 256

/* The condition register. */
#define ADE_TRUE 1
#define ADE_FALSE 0
#define ADE_UNKNOWN (-1)

/* One run of one segment. */
typedef struct AdeRun {
    AdfControlBlock *cb;
    ExprExecBlock *xb;
    void **bases;            /* the base array in use (the external one, if any) */
    const unsigned char *cx; /* the expression (base 0) */
    int32_t used;            /* its used length */
    int16_t max_base;        /* its highest base index */
    int32_t segment;
    uint16_t seg_flags;
    int32_t seg_last;   /* offset of the segment's last instruction */
    int32_t condition;  /* ADE_TRUE, ADE_FALSE, ADE_UNKNOWN */
    int32_t quel_mode;  /* 1: QUEL pattern-match mode on */
    uint16_t pat_flags; /* pending pattern flags */
    int32_t has_escape; /* 1: escape holds the pending escape value */
    DataValue escape;
    int32_t status; /* status to return so far: 0, 2 or 4 */
    /* Variable-length temporaries and packed output (segments with flag
     * 0x4); all of it lives for one call. */
    int32_t careful;          /* 1: the segment has flag 0x4 */
    int32_t limited;          /* xb_limited_base on entry, -1 none */
    unsigned char *vlt_place; /* where the next temporary goes; null: none yet */
    int64_t room;             /* free bytes left in the limited base */
    int64_t room_before;      /* the room before a result that took all of it */
    int64_t packed;           /* bytes occupied at the start of the limited base */
    int64_t pending;          /* bytes written and not yet added to packed */
    int32_t null_pending;     /* 1 after CLR_OP0NULL on a limited-base result */
    int64_t last_len;         /* length of the last limited-base operand or result */
} AdeRun;

/* One instruction. */
typedef struct AdeStep {
    int32_t at;                           /* offset of the instruction */
    int32_t opcode;                       /* operator, pre-instruction or instance id */
    int32_t next;                         /* offset of the next instruction, -1 for none */
    int32_t count;                        /* operands */
    const ExprOperand *ops;               /* operand descriptors, indexed by operand */
    unsigned char *const *addr;           /* their addresses */
    const FunctionInstanceDescriptor *fi; /* the instance's row for calls
                                             through rows and languages;
                                             null otherwise (an inline
                                             step finds it with
                                             ade_lookup_row when needed) */
    int32_t jump;                         /* out: offset to continue at instead of next;
                              -1 keeps next */
    int32_t end;                          /* out: 1 ends the run normally after the step,
                              2 ends it early (xb_value 0) */
} AdeStep;

/* The descriptor of an operand (ad0_opr2dv): db_metaloc -1 for the meta
 * types 96 to 99, else 0. */
void ad0_opr2dv(const ExprOperand *op, void *addr, DataValue *dv);

/* Records 0x29998 with the text and returns its status. */
int32_t ade_internal(AdfControlBlock *cb, const char *text, int32_t line);

/* ---- Performed inline ------------------------------------------------- */

/* The comparisons and predicates performed inline (adeexeccmp.cc). */
// clang-format off
#define ADE_INLINE_CMP_IDS(X) \
    X(6) X(14) X(46) X(22) X(30) X(38) X(3) X(11) X(43) X(19) \
    X(27) X(35) X(4) X(12) X(44) X(20) X(28) X(36) X(5) X(13) \
    X(45) X(21) X(29) X(37) X(510) X(511) X(515) X(512) X(513) X(514) \
    X(1) X(9) X(41) X(17) X(25) X(33) X(234) X(236) X(244) X(238) \
    X(240) X(242) X(235) X(237) X(245) X(239) X(241) X(243) X(0) X(8) \
    X(40) X(16) X(24) X(32) X(983) X(982) X(986) X(990) X(991) X(987) \
    X(985) X(984) X(988) X(992) X(993) X(989) X(1347) X(1348) X(1349) X(1352) \
    X(1351) X(1350) X(1425) X(1426) X(1430) X(1427) X(1428) X(1429) X(516) X(2471) \
    X(1431) X(517) X(2472) X(1432) X(1418) X(1419) X(1420) X(1421) X(895) X(894) \
    X(896) X(1357) X(1358) X(1359) X(1360) X(1361) X(1362) X(2406) X(2407) X(578) \
    X(579) X(2172) X(2173) X(1592) X(1593) X(1584) X(1585) X(1586) X(1587) X(1588) \
    X(1589) X(1590) X(1591) X(1598) X(1599) X(1594) X(1595) X(1596) X(1597) X(1388) \
    X(1389)
// clang-format on

/* The arithmetic, scalar functions and aggregates performed inline
 * (ade_exec_arith). */
// clang-format off
#define ADE_INLINE_ARITH_IDS(X) \
    X(50) X(57) X(60) X(67) X(169) X(76) X(79) X(112) X(1312) X(49) \
    X(56) X(59) X(66) X(410) X(412) X(411) X(413) X(521) X(526) X(522) \
    X(527) X(75) X(78) X(111) X(518) X(519) X(520) X(525) X(524) X(529) \
    X(523) X(528) X(530) X(531) X(538) X(1314) X(179) X(124) X(1310) X(1309) \
    X(1308) X(120) X(1315) X(134) X(2212) X(166) X(2211) X(182) X(2213) X(73) \
    X(1311) X(1313) X(2210) X(194) X(442) X(197) X(198) X(199) X(200) X(201) \
    X(1233) X(1234) X(1235) X(1236) X(1237) X(1582) X(210) X(211) X(212) X(596) \
    X(618) X(651) X(202) X(203) X(204) X(205) X(206) X(207) X(208) X(209) \
    X(595) X(1476) X(1477) X(1474) X(2475) X(90) X(396) X(2486) X(2184) X(2185) \
    X(2487) X(81) X(109) X(108) X(110) X(537) X(88) X(87) X(89) X(533) \
    X(465) X(464) X(99) X(105) X(1580) X(1581) X(98) X(104) X(100) X(106) \
    X(535) X(536) X(97) X(103) X(96) X(101) X(262) X(263) X(1032) X(1033) \
    X(102) X(107) X(264) X(265) X(1034) X(1035) X(481) X(500) X(482) X(501) \
    X(2295) X(2296) X(2293) X(2294) X(2156) X(2157) X(2276) X(2158) X(2159) X(2277) \
    X(844) X(845) X(846) X(847) X(2408) X(2409) X(2410) X(2107) X(2425) X(2427) \
    X(2429) X(2341) X(2361) X(2343) X(1463) X(2474) X(2070)
// clang-format on

/* Non-zero when the interpreter performs the instance id itself, whatever
 * its lookup row holds. */
int32_t ade_performs_inline(int32_t fiid);

/* One comparison or predicate of ADE_INLINE_CMP_IDS. */
int32_t ade_exec_cmp(AdeRun *run, AdeStep *step);

/* One instance of ADE_INLINE_ARITH_IDS: operand 0 the result (or the
 * accumulator), operands 1 on the arguments, as prepared by the run loop. */
int32_t ade_exec_arith(AdeRun *run, AdeStep *step);

/* The date average of ADE_AVERAGE and ADE_AVERAGE_NULL: operand 0 the
 * result (orvanedate or an interval, null byte already handled), operand 1
 * the accumulator of the average of dates, operand 2 the i32 row count
 * (not 0). */
int32_t ade_exec_date_avg(AdeRun *run, AdeStep *step);

/* One expression operator (-1042 to -1001) but the two below. */
int32_t ade_exec_operator(AdeRun *run, AdeStep *step);

/* Variable-length temporaries and packed output: the careful operand
 * preparation of a segment with flag 0x4, ADE_VLT_PLACE and
 * ADE_LONG_FETCH. */
int32_t ade_exec_vlt_prepare(AdeRun *run, AdeStep *step);
int32_t ade_exec_vlt_place(AdeRun *run, AdeStep *step);
int32_t ade_exec_long_fetch(AdeRun *run, AdeStep *step);
/* The limited-base bookkeeping after an instruction that went on. */
void ade_exec_vlt_after(AdeRun *run, const AdeStep *step);
/* After a call through a routine or function language: the result's
 * length as the routine left it, and the call's status. */
void ade_exec_vlt_result(AdeRun *run, int32_t status, int64_t length);
/* The settlement of the limited base at the end of a run. */
void ade_exec_vlt_settle(AdeRun *run);

/* The pattern-matching instances performed inline (adeexecpat.cc): like,
 * not like, patcomp and substringlike. */
// clang-format off
#define ADE_INLINE_PAT_IDS(X) \
    X(246) X(247) X(248) X(249) X(998) X(1000) X(1376) X(1378) \
    X(250) X(251) X(252) X(253) X(999) X(1001) X(1377) X(1379) \
    X(1392) X(1393) X(1394) X(1576) X(1577)
// clang-format on
int32_t ade_exec_pattern(AdeRun *run, AdeStep *step);

/* Reads operand i of the instruction at offset at straight from the
 * buffer (for the list searches): false when the base index is out of
 * range. */
int32_t ade_read_operand(const AdeRun *run, int32_t at, int32_t i, ExprOperand *op,
                         unsigned char **addr);

/* Two character values (char, varchar or text, stripped) compared byte by
 * byte with blank padding: the shorter value is read on with blanks.  A
 * count above max_string_length or beyond the value gives 0x21014. */
int32_t ade_padded_compare(AdeRun *run, const ExprOperand *a, const unsigned char *pa,
                           const ExprOperand *b, const unsigned char *pb, int32_t *result);

/* Normal form of operand 1 into operand 0 (ADE_NORMALISE and unorm). */
int32_t ade_normalise(AdeRun *run, AdeStep *step);

/* The routines of an instance id's lookup row (null when the id has
 * none): the row index as the registry numbers it, or -1 for an id outside
 * the registry. */
const FunctionInstanceLookup *ade_lookup_row(int32_t fiid);

#ifdef __cplusplus
}

/* A routine of a lookup row or state, as the type it is called with. */
template <typename F> inline F ade_routine_as(ADF_ROUTINE r)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(r));
}
#endif

#endif /* ADEINT_H_INCLUDED */
