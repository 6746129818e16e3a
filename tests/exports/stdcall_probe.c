/* Every export of the 32-bit Windows DLL and every callback it calls keeps the stack as
 * __stdcall requires: an export removes its argument before it returns and keeps EBX, ESI, EDI
 * and EBP; the library calls the host's three callbacks with their arguments in order and
 * expects them to remove those arguments (a library that cleaned them up itself, or left them,
 * would come back from the export with the stack or those registers off). Each export is called
 * once through ProbeCall in a small job that also runs every callback.
 *
 * Usage: stdcall_probe.exe FOLDER (an existing folder for the machine files). */
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "corvalin.h"

/* ProbeCall pushes argument_count words and calls procedure. It returns how many bytes the callee
   left on the stack, and it sets probe_registers_changed when the callee changed any of the
   registers it must keep; ClobbersEbx gives 1. */
int32_t ProbeCall(const void* procedure, uint32_t argument, uint32_t argument_count);
void ClobbersEbx(void);
extern uint32_t probe_registers_changed;

static int failures = 0;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

#define ADDRESS(p) ((uint32_t)(uintptr_t)(p))

/* The loaded module, found by name, whose GetProcAddress addresses Probe calls through. */
static HMODULE library;
static const char* const kExports[] = {
    "P_DllVersNummer",   "P_DllInit",         "P_DllAddNZeile",      "P_DllNListeEnde",
    "P_DllAddNeueZeile", "P_DllBeginnWs",     "P_DllEndeWs",         "P_DllAddSelektion",
    "P_DllAddFsDynamisch", "P_DllAddFf",      "P_DllFfEndPosChg",    "P_DllFfEinAus",
    "P_DllZeileFertig",  "P_DllInfoEnde",     "P_DllShowJacquard",   "P_DllMschnBild",
    "P_DllCrashTesten",  "P_DllGetSimHoehe",  "P_DllGetSimInfo",     "P_DllGetSimFfInfo",
    "P_DllGetSimExtras", "P_DllSetFfBar",     "P_DllGetSimSym",      "P_DllGetKommentar",
    "P_DllSpeicherFrei"};
enum { kExportCount = sizeof(kExports) / sizeof(kExports[0]) };
/* probed[i] is set once kExports[i] has passed through Probe. main reports each export that never
   did. */
static int probed[kExportCount];

/* Calls the export `name` with `block` (NULL: no argument) and checks what it left behind. */
static void Probe(const char* name, void* block) {
  const void* procedure = (const void*)GetProcAddress(library, name);
  int32_t left;
  CHECK(procedure != NULL);
  if (procedure == NULL) return;
  /* One word, the block's address, is pushed when there is a block; an export that takes no block
     is called with none. A stdcall export must leave 0 bytes behind. */
  left = ProbeCall(procedure, ADDRESS(block), block != NULL ? 1 : 0);
  if (left != 0 || probe_registers_changed != 0) {
    fprintf(stderr, "%s: %d bytes left on the stack, registers changed: 0x%x\n", name, (int)left,
            (unsigned)probe_registers_changed);
    ++failures;
  }
  /* Marks the export by name, so every probe of the same export sets the same entry. */
  for (size_t i = 0; i < kExportCount; ++i) {
    if (strcmp(kExports[i], name) == 0) probed[i] = 1;
  }
}

/* ---- callbacks: each checks its arguments and removes them (CORVALIN_CALL) ---------------- */

static const uint32_t kContext = 0x50524F42u;
/* Counters raised by the callbacks. bad_arguments counts each call whose arguments were not those
   expected, which is also what arguments read from the wrong stack slots would cause. */
static int translations = 0, messages = 0, progress_calls = 0, bad_arguments = 0;

static void CORVALIN_CALL OnTranslate(char** text) {
  ++translations;
  if (text == NULL || *text == NULL) ++bad_arguments;
}
static void CORVALIN_CALL OnMessage(uint32_t context, const char* text) {
  ++messages;
  if (context != kContext) ++bad_arguments;
  (void)text;
}
/* mode must be 0 or 1. In mode 0, total must be 21 or 0 and position at most 21. */
static void CORVALIN_CALL OnProgress(uint8_t mode, uint16_t total, uint16_t position) {
  ++progress_calls;
  if (mode > 1 || (mode == 0 && total != 21 && total != 0) || (mode == 0 && position > 21)) ++bad_arguments;
}

/* ---- the probe's own controls ------------------------------------------------------------- */

static int __cdecl CdeclOne(int x) { return x + 1; }
static int __stdcall StdcallOne(int x) { return x + 1; }

/* Checks ProbeCall against procedures of known convention first. The stdcall one leaves 0 bytes,
   the cdecl one leaves its 4-byte argument, and the one changing EBX sets the register flag to 1. */
static void ProbeControls(void) {
  CHECK(ProbeCall((const void*)&StdcallOne, 7, 1) == 0 && probe_registers_changed == 0);
  CHECK(ProbeCall((const void*)&CdeclOne, 7, 1) == 4); /* a cdecl procedure leaves its argument */
  CHECK(ProbeCall((const void*)&ClobbersEbx, 0, 1) == 0 && probe_registers_changed == 1);
}

/* A 12-needle, one-rail job with simulation and model image on, writing to output. All three
   callbacks are set, and kContext is what the message callback must receive back. */
static void StartJob(const char* output) {
  T_InitBlock b;
  memset(&b, 0, sizeof(b));
  b.size = sizeof(b);
  b.NeedleCount = 12;
  b.SimulationOn = 1;
  b.ModelImageOn = 1;
  b.LeftMargin = 1;
  b.OutputPath = ADDRESS(output);
  b.railCount = 1;
  b.widthKind0 = 1;
  b.widthKinds123 = 1;
  b.TzValue = 100;
  b.TranslateCallback = ADDRESS(&OnTranslate);
  b.ProgressCallback = ADDRESS(&OnProgress);
  b.MessageCallback = ADDRESS(&OnMessage);
  b.MessageContext = kContext;
  Probe("P_DllInit", &b);
}

/* Builds a row, its selection and a carrier move over all 12 needles. With probe 0 they go in
   through the import library; with probe 1 each goes through Probe, and dynamic densities, a crash
   test and an end change are added. */
static void Row(char direction, int probe) {
  static uint8_t front[12], back[12];
  T_NeueZeileBlock row;
  T_SelektionBlock sel;
  T_FfBlock ff;
  memset(front, 'M', sizeof(front));
  memset(&row, 0, sizeof(row));
  row.size = sizeof(row);
  row.direction = direction;
  row.combRequest = 255;
  row.frontDensity1 = 1100;
  row.frontDensityName1 = ADDRESS("N11");
  row.comment = ADDRESS("probe row");
  memset(&sel, 0, sizeof(sel));
  sel.size = sizeof(sel);
  sel.frontCodes = ADDRESS(front);
  sel.backCodes = ADDRESS(back);
  sel.rackingChangeNeedle = 65535;
  memset(&ff, 0, sizeof(ff));
  ff.size = sizeof(ff);
  ff.rail = 1;
  ff.slot = 255;
  /* Going right the carrier runs from -1 to 12; going left, from 12 to -1. */
  ff.firstEnd = direction == '>' ? -1 : 12;
  ff.secondEnd = direction == '>' ? 12 : -1;
  /* Slot 255 and entryIndex 65535 go in. The check after P_DllAddFf expects the library to have
     written back slot 1 and a nonzero entry index. */
  ff.entryIndex = 65535;
  if (!probe) {
    P_DllAddNeueZeile(&row);
    P_DllAddSelektion(&sel);
    P_DllAddFf(&ff);
    P_DllZeileFertig();
    return;
  }
  Probe("P_DllAddNeueZeile", &row);
  Probe("P_DllAddSelektion", &sel);
  {
    static int16_t densities[12];
    /* fs.densities points at a word that itself holds the array's address, so the library follows
       two addresses to reach the values. */
    uint32_t variable = ADDRESS(densities);
    T_FsDynamischBlock fs;
    memset(&fs, 0, sizeof(fs));
    fs.size = sizeof(fs);
    fs.densities = ADDRESS(&variable);
    Probe("P_DllAddFsDynamisch", &fs);
  }
  Probe("P_DllAddFf", &ff);
  CHECK(ff.entryIndex != 0 && ff.slot == 1);
  {
    T_CrashTestenBlock c;
    T_FfEndPosChgBlock chg;
    memset(&c, 0, sizeof(c));
    c.size = sizeof(c);
    c.needlePairTest = 1;
    Probe("P_DllCrashTesten", &c);
    memset(&chg, 0, sizeof(chg));
    chg.size = sizeof(chg);
    /* The end change names the entry index that P_DllAddFf has just written back. */
    chg.entryIndex = ff.entryIndex;
    chg.newEnd = 11;
    chg.side = '>';
    Probe("P_DllFfEndPosChg", &chg);
  }
  Probe("P_DllZeileFertig", NULL);
}

int main(int argc, char** argv) {
  char output[1024];
  uint16_t version = 0;
  int all_probed = 1;
  size_t i;
  if (argc != 2 || strlen(argv[1]) > 1000) {
    fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  /* The probe's own controls run before any export is judged by it. */
  ProbeControls();
  /* The probe calls through the addresses GetProcAddress gives; the calls it does not probe go
   * through the import library, to the same module. */
  library = GetModuleHandleA("Corvalin.dll");
  CHECK(library != NULL);
  if (library == NULL) return 1;
  /* The argument was capped at 1000 characters, so with "\PROBE.IDX" (10 characters) and the
     terminator it needs at most 1011 of the 1024 bytes. */
  snprintf(output, sizeof(output), "%s\\PROBE.IDX", argv[1]);

  /* The version is written through the export's single argument. */
  Probe("P_DllVersNummer", &version);
  CHECK(version == CORVALIN_VERSION);
  StartJob(output);
  {
    T_FfEinAusBlock bar;
    T_NZeileBlock n;
    T_BeginnWsBlock bw;
    memset(&bar, 0, sizeof(bar));
    bar.size = sizeof(bar);
    bar.show = 1;
    /* Bar zone shown, then one needle section from 1 to 12. A repeat of 2 is opened before the
       first row, and P_DllEndeWs closes it after that row. */
    Probe("P_DllFfEinAus", &bar);
    memset(&n, 0, sizeof(n));
    n.size = sizeof(n);
    n.needleCount = 12;
    n.firstNumber = 1;
    n.secondNumber = 12;
    n.text = ADDRESS("section");
    Probe("P_DllAddNZeile", &n);
    Probe("P_DllNListeEnde", NULL);
    memset(&bw, 0, sizeof(bw));
    bw.size = sizeof(bw);
    bw.repeatNumber = 1;
    bw.repeatCount = 2;
    Probe("P_DllBeginnWs", &bw);
  }
  /* Only the first row is probed, since one probe per export is enough. Later rows go through the
     import library. */
  Row('>', 1);
  {
    T_EndeWsBlock ew;
    memset(&ew, 0, sizeof(ew));
    ew.size = sizeof(ew);
    Probe("P_DllEndeWs", &ew);
  }
  /* Two more rows, each turning the direction. */
  Row('<', 0);
  Row('>', 0);
  {
    T_GetSimHoeheBlock h;
    T_GetSimInfoBlock info;
    T_GetSimFfInfoBlock f;
    T_GetSimExtrasBlock x;
    T_SetFfBarBlock sb;
    T_ShowJacquardBlock j;
    T_MschnBildBlock m;
    T_GetSimSymBlock sym;
    T_GetKommentarBlock k;
    memset(&h, 0, sizeof(h));
    h.size = sizeof(h);
    Probe("P_DllGetSimHoehe", &h);
    CHECK(h.height == 6 + 3);
    memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.displayRow = 1;
    info.scale = 2;
    Probe("P_DllGetSimInfo", &info);
    CHECK(info.symbolRow != 0);
    memset(&f, 0, sizeof(f));
    f.size = sizeof(f);
    f.slot = 1;
    Probe("P_DllGetSimFfInfo", &f);
    CHECK(f.rail == 1);
    memset(&x, 0, sizeof(x));
    x.size = sizeof(x);
    x.displayRow = 1;
    Probe("P_DllGetSimExtras", &x);
    CHECK(x.shortText[0] == 2);
    memset(&sb, 0, sizeof(sb));
    sb.size = sizeof(sb);
    sb.row = 1;
    Probe("P_DllSetFfBar", &sb);
    memset(&j, 0, sizeof(j));
    j.size = sizeof(j);
    j.show = 1;
    Probe("P_DllShowJacquard", &j);
    /* Switched off again through the import library, since this export has already had its probe. */
    j.show = 0;
    P_DllShowJacquard(&j);
    memset(&m, 0, sizeof(m));
    m.size = sizeof(m);
    Probe("P_DllMschnBild", &m);
    memset(&sym, 0, sizeof(sym));
    sym.size = sizeof(sym);
    Probe("P_DllGetSimSym", &sym);
    CHECK(sym.table != 0);
    memset(&k, 0, sizeof(k));
    k.size = sizeof(k);
    k.line = 1;
    Probe("P_DllGetKommentar", &k);
    CHECK(k.text != 0 && strcmp((const char*)(uintptr_t)k.text, "probe row") == 0);
  }
  {
    T_InfoEndeBlock e;
    memset(&e, 0, sizeof(e));
    e.size = sizeof(e);
    Probe("P_DllInfoEnde", &e);
    CHECK(e.done == 1);
  }
  /* The good job must have reported progress more than 21 times without sending any message. */
  CHECK(progress_calls > 21);
  CHECK(messages == 0);

  /* A job whose files cannot be written: the job end tells it through the message callback,
   * "Fehler beim Diskhandling" and then the cause. */
  snprintf(output, sizeof(output), "%s\\no such folder\\PROBE.IDX", argv[1]);
  {
    T_InitBlock b;
    T_InfoEndeBlock e;
    memset(&b, 0, sizeof(b));
    b.size = sizeof(b);
    b.NeedleCount = 12;
    b.ModelImageOn = 1;
    b.OutputPath = ADDRESS(output);
    b.TzValue = 100;
    b.TranslateCallback = ADDRESS(&OnTranslate);
    b.MessageCallback = ADDRESS(&OnMessage);
    b.MessageContext = kContext;
    Probe("P_DllInit", &b);
    /* One row, so that the job end has files to write into the missing folder. */
    Row('>', 0);
    memset(&e, 0, sizeof(e));
    e.size = sizeof(e);
    Probe("P_DllInfoEnde", &e);
    /* Exactly two messages in total, both from this failed job end, since the first job sent none. */
    CHECK(messages == 2);
  }
  /* The library's memory is released last, after both jobs. */
  Probe("P_DllSpeicherFrei", NULL);

  for (i = 0; i < kExportCount; ++i) {
    if (!probed[i]) fprintf(stderr, "%s was not probed\n", kExports[i]);
    all_probed &= probed[i];
  }
  /* Fails when any export listed in kExports was never passed through Probe. */
  CHECK(all_probed);
  CHECK(translations > 0);
  CHECK(bad_arguments == 0);
  printf("%d exports probed; callbacks: %d translations, %d progress, %d messages; %s\n",
         (int)kExportCount, translations, progress_calls, messages,
         failures == 0 ? "each kept the stack" : "FAILED");
  return failures == 0 ? 0 : 1;
}
