/* The smallest complete host, as docs/host-guide.md walks through it: one job of three rows
 * on 20 needles with the simulation, the carrier-bar zone and the model image on; a carrier
 * stroke, a collision test, the display rows read back, the job end with its files, and the
 * memory release. Every step checks what the library gave back.
 *
 * Usage: corvalin_guide_host FOLDER (an existing folder for the machine files). */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "corvalin.h"

static int failures = 0;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

/* Block fields hold 32-bit addresses: this host is a 32-bit program. */
#define ADDRESS(p) ((uint32_t)(uintptr_t)(p))
#define POINTER(type, a) ((type)(uintptr_t)(a))

enum { kNeedles = 20, kMargin = 2, kRails = 1, kBarRows = 2 * kRails + 1 };
static const uint32_t kContext = 0x4B4E4954u; /* handed back with every message */

/* ---- the three callbacks ----------------------------------------------------------------- */

/* The translations live as long as the program: the library copies a translation only after
 * the callback has returned. */
static const char* const kTranslations[][2] = {
    {"Geschwindigkeit:", "Speed:"}, {"Warenabzug:", "Take-down:"}, {"Festigkeit:", "Density:"},
    {"Farbe", "Colour"},            {"vorne", "front"},            {"hinten", "back"},
    {" Kamm", " Comb"},             {" Klemme", " Clamp"},         {" Schere", " Cutter"},
};
static int translate_calls = 0;

static void CORVALIN_CALL OnTranslate(char** text) {
  size_t i;
  ++translate_calls;
  for (i = 0; i < sizeof(kTranslations) / sizeof(kTranslations[0]); ++i) {
    if (strcmp(*text, kTranslations[i][0]) == 0) {
      *text = (char*)kTranslations[i][1];
      return;
    }
  }
  /* Unknown texts stay German: the variable is left as it is. */
}

static int messages = 0;
static void CORVALIN_CALL OnMessage(uint32_t context, const char* text) {
  /* The text belongs to the library and is valid only during this call. */
  CHECK(context == kContext);
  fprintf(stderr, "message: %s\n", text != NULL ? text : "(empty)");
  ++messages;
}

static uint16_t main_steps[32];
static int main_step_count = 0;
static int progress_ended = 0;
static void CORVALIN_CALL OnProgress(uint8_t mode, uint16_t total, uint16_t position) {
  if (mode != 0) return; /* progress inside a step: (1, total, position), ended by (1, 0, 0) */
  if (total == 0 && position == 0) {
    ++progress_ended;
  } else if (main_step_count < 32) {
    CHECK(total == 21);
    main_steps[main_step_count++] = position;
  }
}

/* ---- the calls of one row ---------------------------------------------------------------- */

static void RowHeader(char direction, const char* comment) {
  T_NeueZeileBlock b;
  memset(&b, 0, sizeof(b));
  b.size = sizeof(b);
  b.direction = direction;
  b.combRequest = 255; /* no comb: 0 would mean "comb after 0 strokes" */
  b.frontDensity1 = 1100;
  b.frontDensityName1 = ADDRESS("N11");
  b.backDensity1 = 1100;
  b.backDensityName1 = ADDRESS("N11");
  b.comment = ADDRESS(comment); /* copied at once; need not outlive the call */
  P_DllAddNeueZeile(&b);
}

static void Selection(const uint8_t* front, const uint8_t* back) {
  T_SelektionBlock b;
  memset(&b, 0, sizeof(b));
  b.size = sizeof(b);
  b.frontCodes = ADDRESS(front); /* kNeedles codes each, one per column */
  b.backCodes = ADDRESS(back);
  b.rackingChangeNeedle = 65535; /* no racking change within the row */
  P_DllAddSelektion(&b);
}

/* Returns the entry index; `slot` comes back as the slot the library chose for 255. */
static uint16_t Stroke(uint8_t* slot, int16_t first_end, int16_t second_end) {
  T_FfBlock b;
  memset(&b, 0, sizeof(b));
  b.size = sizeof(b);
  b.rail = 1;
  b.slot = *slot;
  b.firstEnd = first_end;
  b.secondEnd = second_end;
  b.entryIndex = 65535; /* a new entry */
  P_DllAddFf(&b);
  *slot = b.slot;
  return b.entryIndex;
}

static const char* CollisionTest(void) {
  T_CrashTestenBlock b;
  memset(&b, 0, sizeof(b));
  b.size = sizeof(b);
  b.needlePairTest = 1;
  b.minDistance = 3;
  b.tolerance = 0;
  P_DllCrashTesten(&b);
  return POINTER(const char*, b.report); /* valid until the next collision test */
}

/* ---- reading the display back ------------------------------------------------------------ */

enum { kMaxRows = 16 };
static uint8_t symbols[kMaxRows + 1][kNeedles]; /* the host's copy, display row 1 first */
static uint8_t colours[kMaxRows + 1][kNeedles];
static uint8_t attributes[kMaxRows + 1];

/* Fetches the display rows that changed since the last height query. */
static void Refresh(uint16_t expect_height, uint16_t expect_first) {
  T_GetSimHoeheBlock h;
  uint16_t r;
  memset(&h, 0, sizeof(h));
  h.size = sizeof(h);
  P_DllGetSimHoehe(&h);
  CHECK(h.height == expect_height);
  CHECK(h.firstChanged == expect_first);
  CHECK(h.barRows == kBarRows);
  for (r = h.firstChanged; r <= h.height && r <= kMaxRows; ++r) {
    T_GetSimInfoBlock b;
    memset(&b, 0, sizeof(b));
    b.size = sizeof(b);
    b.displayRow = r; /* rows past the knitting rows are the bar zone, top edge first */
    b.scale = 2;      /* the row flag unscaled */
    P_DllGetSimInfo(&b);
    CHECK(b.displayRow == r);
    memcpy(symbols[r], POINTER(const uint8_t*, b.symbolRow), kNeedles);
    memcpy(colours[r], POINTER(const uint8_t*, b.colourRow), kNeedles);
    attributes[r] = b.attribute;
  }
}

static void RowEnd(uint16_t expect_height, uint16_t expect_first) {
  P_DllZeileFertig();
  Refresh(expect_height, expect_first); /* after the row end: it draws the parked carriers */
}

static int FileStartsWith(const char* path, const char* bytes, size_t size) {
  char head[16] = {0};
  size_t got;
  FILE* f = fopen(path, "rb");
  if (f == NULL) return 0;
  got = fread(head, 1, size, f);
  fclose(f);
  return got == size && memcmp(head, bytes, size) == 0;
}

static int FileExists(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f != NULL) fclose(f);
  return f != NULL;
}

int main(int argc, char** argv) {
  static const char* const kExtensions[] = {"IDX", "D01", "D02", "D03", "D05",
                                            "D06", "D09", "D11", "D12"};
  char output[1024], path[1100];
  uint8_t front[kNeedles], back[kNeedles];
  uint8_t slot;
  uint16_t version = 0;
  size_t i;
  int c;

  if (argc != 2 || strlen(argv[1]) > 1000) {
    fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  snprintf(output, sizeof(output), "%s/GUIDE.IDX", argv[1]);
  for (i = 0; i < sizeof(kExtensions) / sizeof(kExtensions[0]); ++i) {
    snprintf(path, sizeof(path), "%.*s%s", (int)(strlen(output) - 3), output, kExtensions[i]);
    remove(path); /* files of an earlier run must not pass for this run's */
  }

  P_DllVersNummer(&version);
  CHECK(version == CORVALIN_VERSION);

  /* Before the first job start the library holds an empty job: nothing to show, test or write. */
  {
    T_GetSimHoeheBlock h;
    T_InfoEndeBlock e;
    memset(&h, 0, sizeof(h));
    h.size = sizeof(h);
    P_DllGetSimHoehe(&h);
    CHECK(h.height == 0);
    CHECK(strcmp(CollisionTest(), "") == 0);
    memset(&e, 0, sizeof(e));
    e.size = sizeof(e);
    P_DllInfoEnde(&e);
    CHECK(e.done == 1);
    CHECK(!FileExists(output));
  }

  /* ---- job start ---- */
  {
    T_InitBlock b;
    T_FfEinAusBlock bar;
    memset(&b, 0, sizeof(b));
    b.size = sizeof(b);
    b.NeedleCount = kNeedles;
    b.RackingBed = 1;
    b.SimulationOn = 1;
    b.ModelImageOn = 1;
    b.LeftMargin = kMargin; /* needle p is shown in column p + 2 */
    b.OutputPath = ADDRESS(output);
    b.railCount = kRails;
    b.widthKind0 = 1;
    b.widthKinds123 = 1;
    b.TzValue = 100;
    b.TranslateCallback = ADDRESS(&OnTranslate);
    b.ProgressCallback = ADDRESS(&OnProgress);
    b.MessageCallback = ADDRESS(&OnMessage);
    b.MessageContext = kContext;
    P_DllInit(&b);
    CHECK(translate_calls > 0); /* the job start translates its words at once */

    memset(&bar, 0, sizeof(bar));
    bar.size = sizeof(bar);
    bar.show = 1;
    P_DllFfEinAus(&bar);
  }

  /* ---- row 1: knit needles 0 to 15 on the front bed; the library picks the carrier's slot */
  memset(front, 0, sizeof(front));
  memset(back, 0, sizeof(back));
  memset(front + kMargin, 'M', 16);
  RowHeader('>', "first row");
  Selection(front, back);
  slot = 255;
  CHECK(Stroke(&slot, -2, 17) == 1);
  CHECK(slot == 1);
  RowEnd(2 + kBarRows, 1);

  /* ---- row 2: back needle 5 knits against front needle 5: the needle pair collides */
  back[kMargin + 5] = 'M';
  RowHeader('<', "second row");
  Selection(front, back);
  CHECK(Stroke(&slot, 17, -2) == 2);
  CHECK(strcmp(CollisionTest(), "1 5 ") == 0);
  RowEnd(4 + kBarRows, 3);

  /* ---- row 3: front needles 2 to 5 hand their loops to the back needles facing them */
  memset(front, 0, sizeof(front));
  memset(back, 0, sizeof(back));
  memset(front + kMargin + 2, 24, 4);
  memset(back + kMargin + 2, 25, 4);
  RowHeader('>', "transfer");
  Selection(front, back);
  CHECK(strcmp(CollisionTest(), "") == 0);
  RowEnd(6 + kBarRows, 5);

  /* ---- what the host draws ---- */
  CHECK(symbols[1][2] == 0 && colours[1][2] == 1);      /* front knit with yarn of slot 1 */
  CHECK(symbols[2][2] == 87 && colours[2][2] == 1);     /* the yarn passes the empty back */
  CHECK(symbols[1][0] == 45 && colours[1][0] == 208);   /* nothing at column 0 */
  CHECK(symbols[3][19] == 58 && colours[3][19] == 1);   /* slot 1 parked at the right edge */
  CHECK(symbols[3][7] == 38 && colours[3][7] == 217);   /* collision mark, front bed */
  CHECK(symbols[4][7] == 118 && colours[4][7] == 217);  /* collision mark, back bed */
  CHECK(attributes[1] == 208 && attributes[3] == 213 && attributes[4] == 213);
  CHECK(symbols[5][4] == 32 && colours[5][4] == 207);   /* transfer: sends its loop */
  CHECK(symbols[6][4] == 28 && colours[6][4] == 207);   /* receives it */
  for (c = 0; c < kNeedles; ++c) CHECK(symbols[7][c] == '7'); /* bar zone: top edge */
  CHECK(symbols[8][0] == '3' && colours[8][0] == 1);    /* rail 1: feed mark of slot 1 */
  CHECK(symbols[9][0] == '8' && colours[9][0] == 1);    /* rail 1: carrier body */
  CHECK(symbols[9][1] == '9' && colours[9][1] == 209);  /* rail 1: empty */
  {
    T_GetSimFfInfoBlock f;
    T_GetSimExtrasBlock e;
    T_GetKommentarBlock k;
    memset(&f, 0, sizeof(f));
    f.size = sizeof(f);
    f.slot = 1;
    P_DllGetSimFfInfo(&f);
    CHECK(f.rail == 1 && f.letter == 'a');

    memset(&e, 0, sizeof(e));
    e.size = sizeof(e);
    e.symbol = symbols[3][0];
    e.column = 0;
    e.displayRow = 3;
    P_DllGetSimExtras(&e);
    CHECK(e.shortText[0] == 2 && e.shortText[1] == '<' && e.shortText[2] == '<');
    CHECK(e.frontRacking == 0 && e.backRacking == 0);

    memset(&k, 0, sizeof(k));
    k.size = sizeof(k);
    k.line = 2;
    P_DllGetKommentar(&k);
    CHECK(k.text != 0 && strcmp(POINTER(const char*, k.text), "second row") == 0);
  }

  /* ---- job end: the finishing steps and the machine files ---- */
  {
    T_InfoEndeBlock b;
    memset(&b, 0, sizeof(b));
    b.size = sizeof(b);
    P_DllInfoEnde(&b);
    CHECK(b.done == 1);
    CHECK(b.DirectionChangeCount == 3);
    CHECK(b.BlockCount > 0);
  }
  CHECK(main_step_count == 21);
  for (i = 0; i < (size_t)main_step_count; ++i) CHECK(main_steps[i] == i + 1);
  CHECK(progress_ended == 1);
  CHECK(messages == 0); /* no disk failure */
  for (i = 0; i < sizeof(kExtensions) / sizeof(kExtensions[0]); ++i) {
    snprintf(path, sizeof(path), "%.*s%s", (int)(strlen(output) - 3), output, kExtensions[i]);
    CHECK(FileExists(path));
  }
  CHECK(FileStartsWith(output, "II*\0", 4));
  snprintf(path, sizeof(path), "%.*sD09", (int)(strlen(output) - 3), output);
  CHECK(FileStartsWith(path, " \r\nSpeed:\r\n", 11)); /* the translated head line */
  snprintf(path, sizeof(path), "%.*sD45", (int)(strlen(output) - 3), output);
  CHECK(!FileExists(path)); /* no machine parameter set, no machine program */

  /* ---- memory release: every address the library handed out is void now ---- */
  P_DllSpeicherFrei();
  {
    T_GetSimHoeheBlock h;
    memset(&h, 0, sizeof(h));
    h.size = sizeof(h);
    P_DllGetSimHoehe(&h);
    CHECK(h.height == 0);
  }

  printf("%s\n", failures == 0 ? "guide host: all checks passed" : "guide host: checks failed");
  return failures == 0 ? 0 : 1;
}
