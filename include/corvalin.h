/* Corvalin: the simulation and conversion back end of the knitting design program.
 *
 * The host loads the library and drives it only through the 25 procedures below. Every
 * procedure that takes data takes the address of a packed little-endian parameter block whose
 * first field is the block's size in bytes, as the host built it. The library copies at most its
 * own block length into a zeroed copy (a short block reads as zeros behind its end) and writes
 * results back over at most the smaller of the two lengths; fields it does not set come back as
 * sent.
 *
 * Texts are addresses of null-terminated 8-bit texts in the Windows ANSI code page; address 0
 * reads as the empty text. Address fields are 32 bits wide: the library exists for 32-bit
 * processes only. Addresses the library hands out point into its own memory and stay valid
 * until the next job start or memory release (texts: until the next call of the same export).
 *
 * Units: needle positions count from 0 at the first needle and may be negative; columns are
 * indexes into display rows, column = position + LeftMargin; rows, display rows and rails
 * count from 1; densities are hundredths (1250 = 12.50); speeds are the machine's own speed
 * values; delays count direction changes. docs/host-guide.md ("Block fields") gives every
 * field its meaning, range and default.
 *
 * Linking: on 32-bit Windows the prototypes below are __stdcall, so a C compiler names them
 * _P_DllInit@4 (@0 for the exports without an argument); Corvalin.def lists those names and
 * the import libraries libCorvalin.dll.a (mingw) and Corvalin.lib (MSVC-style linkers) map them
 * to the undecorated exports of Corvalin.dll. LoadLibrary and GetProcAddress take the
 * undecorated names.
 */
#ifndef CORVALIN_H_
#define CORVALIN_H_

#include <stdint.h>

#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define CORVALIN_CALL __stdcall
#else
#define CORVALIN_CALL
#endif

#if defined(CORVALIN_BUILDING_DLL)
#if defined(_WIN32)
#define CORVALIN_EXPORT __declspec(dllexport)
#else
#define CORVALIN_EXPORT __attribute__((visibility("default")))
#endif
#else
#define CORVALIN_EXPORT
#endif

#if defined(__cplusplus)
#define CORVALIN_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define CORVALIN_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* The version that P_DllVersNummer reports. */
#define CORVALIN_VERSION 36

/* ---- host callbacks (an address of 0 is never called) ------------------------------------ */

/* Receives the address of a variable holding the address of a German text; the host may
 * overwrite the variable with the address of its translation, which must stay valid until the
 * callback returns (the library copies it at once). */
typedef void(CORVALIN_CALL* T_TranslateCallback)(char** text);
/* Shows a text; the first argument is the host's MessageContext, the text is 0 when empty. */
typedef void(CORVALIN_CALL* T_MessageCallback)(uint32_t context, const char* text);
/* Mode 0: main progress of P_DllInfoEnde (total 21); mode 1: progress inside a step. */
typedef void(CORVALIN_CALL* T_ProgressCallback)(uint8_t mode, uint16_t total, uint16_t position);

/* ---- parameter blocks -------------------------------------------------------------------- */
#pragma pack(push, 1)

typedef struct T_InitBlock {          /* P_DllInit, 81 bytes; nothing is written back */
  uint16_t size;                      /* 0 */
  uint16_t NeedleCount;               /* 2 */
  uint16_t KoppValue;                 /* 4: "$Kopp=" value, 0 = none */
  uint16_t combMargin;                /* 6: columns a comb row leaves out at each side */
  uint32_t combPattern;               /* 8: text of digits 0/1 repeated across a comb row */
  uint32_t ClampPositions;            /* 12: text of digits: where clamp and cutter marks go */
  uint8_t RackingBed;                 /* 16: 0 the front bed racks, 1 the back bed */
  uint32_t StitchCodes;               /* 17: text: odd position = density setting 2 */
  uint8_t SimulationOn;               /* 21 */
  uint8_t ModelImageOn;               /* 22: also the files at the job end */
  uint8_t unused23;                   /* 23 */
  uint8_t readYarnLine;               /* 24: take "!YARNLINE" from the parameter file */
  uint8_t gauge;                      /* 25: 0 = do not check */
  uint16_t LeftMargin;                /* 26: columns left of needle 0 */
  uint32_t OutputPath;                /* 28: text, the index file (3-char extension) */
  uint32_t MachineParamFile;          /* 32: text, a .D10 file; none = no machine program */
  uint32_t MachineName;               /* 36: text, "BREMWALDE VK1" (not "VK1"): family */
  uint16_t railCount;                 /* 40: rails of the carrier-bar zone, 0 = none */
  uint16_t widthKind0;                /* 42: body width in columns of a carrier of kind 0 */
  uint16_t widthKinds123;             /* 44: body width of kinds 1 to 3 */
  uint16_t feedOffset;                /* 46: c: kind 2 feeds at position - c, kind 3 at + c */
  uint8_t CarrierLetterOrder;         /* 48: which end the carrier letters count from */
  uint16_t TzValue;                   /* 49: "$TZ=", and the % applied to row speeds: send 100 */
  uint16_t TzUValue;                  /* 51: "$TZ_U=" (parameter family 3) */
  uint16_t TzNValue;                  /* 53: "$TZ_N=" (parameter family 3) */
  uint16_t WaValue;                   /* 55: "$WA=" */
  uint32_t ProgramName;               /* 57: text, "$Name=0; {name}" (parameter family 3) */
  uint32_t TranslateCallback;         /* 61: T_TranslateCallback */
  uint32_t ProgressCallback;          /* 65: T_ProgressCallback */
  uint32_t MessageCallback;           /* 69: T_MessageCallback */
  uint32_t MessageContext;            /* 73 */
  uint16_t firstOutputRow;            /* 77 */
  uint16_t lastOutputRow;             /* 79: 0 = no upper limit */
} T_InitBlock;

typedef struct T_InfoEndeBlock {      /* P_DllInfoEnde, 9 bytes */
  uint16_t size;                      /* 0 */
  uint16_t NeedleDevReduce;           /* 2: in */
  uint8_t done;                       /* 4: out, always 1 */
  uint16_t DirectionChangeCount;      /* 5: out */
  uint16_t BlockCount;                /* 7: out */
} T_InfoEndeBlock;

typedef struct T_GetSimSymBlock {     /* P_DllGetSimSym, 6 bytes */
  uint16_t size;                      /* 0 */
  uint32_t table;                     /* 2: out, address of the 1024-byte symbol table */
} T_GetSimSymBlock;

typedef struct T_GetKommentarBlock {  /* P_DllGetKommentar, 8 bytes */
  uint16_t size;                      /* 0 */
  uint16_t line;                      /* 2: in, 1-based */
  uint32_t text;                      /* 4: out */
} T_GetKommentarBlock;

typedef struct T_NeueZeileBlock {     /* P_DllAddNeueZeile, 58 bytes; nothing is written back */
  uint16_t size;                      /* 0 */
  char direction;                     /* 2: '<' or '>' */
  uint8_t unused3;                    /* 3 */
  int8_t Racking;                     /* 4: needles, of the RackingBed */
  int8_t FrontOffset;                 /* 5: needles */
  int8_t MoveDistance;                /* 6: needles, for the holding moves H and h */
  uint8_t Reserved;                   /* 7: kept, not read */
  int8_t RackingAfter;                /* 8: racking beyond rackingChangeNeedle */
  uint8_t rowFlag;                    /* 9: non-zero: the flagged symbol forms */
  uint16_t speed;                     /* 10: the machine's speed value, scaled by TzValue % */
  uint32_t takeDown;                  /* 12: text, read by the design's family (2, 3) */
  uint8_t combRequest;                /* 16: 255 none, 254 now, 0..253 after that many strokes */
  int16_t frontDensity1;              /* 17: hundredths (1250 = 12.50), 0 = not used */
  uint32_t frontDensityName1;         /* 19: text, the setting's name */
  int16_t frontDensity2;              /* 23 */
  uint32_t frontDensityName2;         /* 25: text */
  int16_t backDensity1;               /* 29 */
  uint32_t backDensityName1;          /* 31: text */
  int16_t backDensity2;               /* 35 */
  uint32_t backDensityName2;          /* 37: text */
  char clamps[4];                     /* 41: 'C' closed, 'O' open, other: no clamp */
  int16_t clampDelay;                 /* 45: the clamp row after clampDelay + 1 direction changes */
  uint8_t cutterSides;                /* 47: bit 1 left, bit 0 right */
  uint8_t cutterExtra;                /* 48: kept, not read */
  int16_t cutterDelay;                /* 49: direction changes after the clamp */
  uint8_t highlight;                  /* 51 */
  uint32_t comment;                   /* 52: text */
  uint8_t excludeFromRange;           /* 56: leave out of the output row range */
  uint8_t advancesRangeCounter;       /* 57: counts for the output row range */
} T_NeueZeileBlock;

typedef struct T_BeginnWsBlock {      /* P_DllBeginnWs, 11 bytes */
  uint16_t size;                      /* 0 */
  uint8_t unused2;                    /* 2 */
  uint16_t repeatNumber;              /* 3: the section's number, 0 = none */
  uint16_t repeatCount;               /* 5: times the machine knits it */
  uint32_t comment;                   /* 7: text */
} T_BeginnWsBlock;

typedef struct T_EndeWsBlock {        /* P_DllEndeWs, 3 bytes */
  uint16_t size;                      /* 0 */
  uint8_t unused2;                    /* 2 */
} T_EndeWsBlock;

typedef struct T_NZeileBlock {        /* P_DllAddNZeile, 12 bytes */
  uint16_t size;                      /* 0 */
  uint16_t needleCount;               /* 2: 0 = ignore the call */
  uint16_t firstNumber;               /* 4: with secondNumber the section code; above 0 also */
  uint16_t secondNumber;              /* 6: a needle repeat statement with both */
  uint32_t text;                      /* 8: text */
} T_NZeileBlock;

typedef struct T_SelektionBlock {     /* P_DllAddSelektion, 12 bytes; nothing is written back */
  uint16_t size;                      /* 0 */
  uint32_t frontCodes;                /* 2: address of NeedleCount codes */
  uint32_t backCodes;                 /* 6: address of NeedleCount codes */
  uint16_t rackingChangeNeedle;       /* 10: 65535 none; else column in bits 0-14, flag bit 15 */
} T_SelektionBlock;

typedef struct T_FsDynamischBlock {   /* P_DllAddFsDynamisch, 8 bytes; nothing is written back */
  uint16_t size;                      /* 0 */
  uint8_t bed;                        /* 2: 0 front, otherwise back */
  uint8_t unused3;                    /* 3 */
  uint32_t densities;                 /* 4: address of a variable holding the address of
                                         NeedleCount signed 16-bit values */
} T_FsDynamischBlock;

typedef struct T_FfBlock {            /* P_DllAddFf, 16 bytes; written back whole */
  uint16_t size;                      /* 0 */
  uint8_t rail;                       /* 2: 1..railCount */
  uint8_t attribute;                  /* 3: kept for the model image; not the carrier kind */
  uint8_t slot;                       /* 4: 1..254; 255 = library chooses (written back) */
  int16_t firstEnd;                   /* 5: needle position where the stroke starts */
  int16_t secondEnd;                  /* 7: needle position where it ends */
  uint8_t flag0;                      /* 9: 0/1: bit 0 of the entry, model image cells */
  uint8_t flag1;                      /* 10: 0/1: bit 1 */
  uint8_t flag2;                      /* 11: 0/1: bit 2 */
  uint8_t startKind;                  /* 12: carrier type 0, 1, 2 at the start */
  uint8_t endKind;                    /* 13: carrier type at the end (2: kind 2 right, 3 left) */
  uint16_t entryIndex;                /* 14: 65535 = new entry (new index written back) */
} T_FfBlock;

typedef struct T_FfEndPosChgBlock {   /* P_DllFfEndPosChg, 7 bytes; nothing is written back */
  uint16_t size;                      /* 0 */
  uint16_t entryIndex;                /* 2 */
  int16_t newEnd;                     /* 4 */
  char side;                          /* 6: '>' right end, anything else left end */
} T_FfEndPosChgBlock;

typedef struct T_SetFfBarBlock {      /* P_DllSetFfBar, 4 bytes; written back unchanged */
  uint16_t size;                      /* 0 */
  uint16_t row;                       /* 2 */
} T_SetFfBarBlock;

typedef struct T_FfEinAusBlock {      /* P_DllFfEinAus, 3 bytes */
  uint16_t size;                      /* 0 */
  uint8_t show;                       /* 2 */
} T_FfEinAusBlock;

typedef struct T_GetSimHoeheBlock {   /* P_DllGetSimHoehe, 8 bytes */
  uint16_t size;                      /* 0 */
  uint16_t height;                    /* 2: out, total height */
  uint16_t firstChanged;              /* 4: out, first display row changed since last query */
  uint16_t barRows;                   /* 6: out, bar-zone rows included in the height */
} T_GetSimHoeheBlock;

typedef struct T_GetSimInfoBlock {    /* P_DllGetSimInfo, 32 bytes */
  uint16_t size;                      /* 0 */
  uint16_t unused2;                   /* 2 */
  uint32_t symbolRow;                 /* 4: out, NeedleCount bytes */
  uint32_t colourRow;                 /* 8: out */
  uint32_t loopRow;                   /* 12: out, loop row or bar path row */
  uint32_t densityRow;                /* 16: out, NeedleCount signed 16-bit values */
  uint8_t attribute;                  /* 20: out, row attribute code */
  uint8_t flag;                       /* 21: out, scaled row flag */
  int16_t barRow;                     /* 22: in, bar row from the bottom, 0 = none */
  uint8_t scale;                      /* 24: in, 1..12 */
  uint8_t unused25;                   /* 25 */
  uint16_t displayRow;                /* 26: in/out, 1-based; 0 when beyond the last row */
  uint8_t noLoopRow;                  /* 28: in */
  uint8_t noDensityRow;               /* 29: in */
  uint16_t unused30;                  /* 30 */
} T_GetSimInfoBlock;

typedef struct T_GetSimFfInfoBlock {  /* P_DllGetSimFfInfo, 5 bytes */
  uint16_t size;                      /* 0 */
  uint8_t slot;                       /* 2: in */
  uint8_t rail;                       /* 3: out */
  char letter;                        /* 4: out */
} T_GetSimFfInfoBlock;

typedef struct T_GetSimExtrasBlock {  /* P_DllGetSimExtras, 14 bytes */
  uint16_t size;                      /* 0 */
  char connector;                     /* 2: out */
  int8_t frontRacking;                /* 3: out */
  int8_t backRacking;                 /* 4: out */
  uint8_t shortText[3];               /* 5: out, length byte (0 or 2) and two characters */
  uint8_t clearOnly;                  /* 8: in */
  uint8_t symbol;                     /* 9: in */
  uint16_t column;                    /* 10: in */
  uint16_t displayRow;                /* 12: in */
} T_GetSimExtrasBlock;

typedef struct T_ShowJacquardBlock {  /* P_DllShowJacquard, 4 bytes; not written back */
  uint16_t size;                      /* 0 */
  uint8_t show;                       /* 2 */
  uint8_t view;                       /* 3: 0 front bed, 1 back bed */
} T_ShowJacquardBlock;

typedef struct T_MschnBildBlock {     /* P_DllMschnBild, 44 bytes; written back unchanged */
  uint16_t size;                      /* 0 */
  uint8_t unused2[34];                /* 2 */
  int32_t column;                     /* 36 */
  int32_t row;                        /* 40 */
} T_MschnBildBlock;

typedef struct T_CrashTestenBlock {   /* P_DllCrashTesten, 16 bytes; written back whole */
  uint16_t size;                      /* 0 */
  uint16_t unused2;                   /* 2 */
  uint32_t report;                    /* 4: out, CollisionReport text */
  uint8_t needlePairTest;             /* 8: in */
  uint8_t minDistance;                /* 9: in */
  uint8_t tolerance;                  /* 10: in */
  uint8_t unused11[5];                /* 11 */
} T_CrashTestenBlock;

#pragma pack(pop)

CORVALIN_STATIC_ASSERT(sizeof(T_InitBlock) == 81, "P_DllInit block");
CORVALIN_STATIC_ASSERT(sizeof(T_InfoEndeBlock) == 9, "P_DllInfoEnde block");
CORVALIN_STATIC_ASSERT(sizeof(T_GetSimSymBlock) == 6, "P_DllGetSimSym block");
CORVALIN_STATIC_ASSERT(sizeof(T_GetKommentarBlock) == 8, "P_DllGetKommentar block");
CORVALIN_STATIC_ASSERT(sizeof(T_NeueZeileBlock) == 58, "P_DllAddNeueZeile block");
CORVALIN_STATIC_ASSERT(sizeof(T_BeginnWsBlock) == 11, "P_DllBeginnWs block");
CORVALIN_STATIC_ASSERT(sizeof(T_EndeWsBlock) == 3, "P_DllEndeWs block");
CORVALIN_STATIC_ASSERT(sizeof(T_NZeileBlock) == 12, "P_DllAddNZeile block");
CORVALIN_STATIC_ASSERT(sizeof(T_SelektionBlock) == 12, "P_DllAddSelektion block");
CORVALIN_STATIC_ASSERT(sizeof(T_FsDynamischBlock) == 8, "P_DllAddFsDynamisch block");
CORVALIN_STATIC_ASSERT(sizeof(T_FfBlock) == 16, "P_DllAddFf block");
CORVALIN_STATIC_ASSERT(sizeof(T_FfEndPosChgBlock) == 7, "P_DllFfEndPosChg block");
CORVALIN_STATIC_ASSERT(sizeof(T_SetFfBarBlock) == 4, "P_DllSetFfBar block");
CORVALIN_STATIC_ASSERT(sizeof(T_FfEinAusBlock) == 3, "P_DllFfEinAus block");
CORVALIN_STATIC_ASSERT(sizeof(T_GetSimHoeheBlock) == 8, "P_DllGetSimHoehe block");
CORVALIN_STATIC_ASSERT(sizeof(T_GetSimInfoBlock) == 32, "P_DllGetSimInfo block");
CORVALIN_STATIC_ASSERT(sizeof(T_GetSimFfInfoBlock) == 5, "P_DllGetSimFfInfo block");
CORVALIN_STATIC_ASSERT(sizeof(T_GetSimExtrasBlock) == 14, "P_DllGetSimExtras block");
CORVALIN_STATIC_ASSERT(sizeof(T_ShowJacquardBlock) == 4, "P_DllShowJacquard block");
CORVALIN_STATIC_ASSERT(sizeof(T_MschnBildBlock) == 44, "P_DllMschnBild block");
CORVALIN_STATIC_ASSERT(sizeof(T_CrashTestenBlock) == 16, "P_DllCrashTesten block");

/* ---- the exports ------------------------------------------------------------------------- */

CORVALIN_EXPORT void CORVALIN_CALL P_DllVersNummer(uint16_t* version);
CORVALIN_EXPORT void CORVALIN_CALL P_DllInit(T_InitBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllAddNZeile(T_NZeileBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllNListeEnde(void);
CORVALIN_EXPORT void CORVALIN_CALL P_DllAddNeueZeile(T_NeueZeileBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllBeginnWs(T_BeginnWsBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllEndeWs(T_EndeWsBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllAddSelektion(T_SelektionBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllAddFsDynamisch(T_FsDynamischBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllAddFf(T_FfBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllFfEndPosChg(T_FfEndPosChgBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllFfEinAus(T_FfEinAusBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllZeileFertig(void);
CORVALIN_EXPORT void CORVALIN_CALL P_DllInfoEnde(T_InfoEndeBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllShowJacquard(T_ShowJacquardBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllMschnBild(T_MschnBildBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllCrashTesten(T_CrashTestenBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllGetSimHoehe(T_GetSimHoeheBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllGetSimInfo(T_GetSimInfoBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllGetSimFfInfo(T_GetSimFfInfoBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllGetSimExtras(T_GetSimExtrasBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllSetFfBar(T_SetFfBarBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllGetSimSym(T_GetSimSymBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllGetKommentar(T_GetKommentarBlock* block);
CORVALIN_EXPORT void CORVALIN_CALL P_DllSpeicherFrei(void);

#if defined(__cplusplus)
}
#endif

#endif /* CORVALIN_H_ */
