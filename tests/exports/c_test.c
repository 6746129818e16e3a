/* A host written in plain C: the header compiles as C and the exports work from C. */
#include <stdio.h>
#include <string.h>

#include "corvalin.h"

/* Counts failed checks and decides the exit status. */
static int failures = 0;
/* Counts messages the library sends to the host. */
static int message_calls = 0;

/* Prints the failing condition and counts it instead of stopping, so later checks still run. The
   do/while wrapper makes the macro one statement. */
#define CHECK(cond)                                                  \
  do {                                                               \
    if (!(cond)) {                                                   \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                    \
    }                                                                \
  } while (0)

/* The host's message callback, declared with the library's calling convention, only counts its
   calls. */
static void CORVALIN_CALL OnMessage(uint32_t context, const char* text) {
  (void)context;
  (void)text;
  ++message_calls;
}

int main(void) {
  uint16_t version = 0;
  T_InitBlock init;
  T_InfoEndeBlock end;
  T_GetKommentarBlock comment;

  P_DllVersNummer(&version);
  CHECK(version == CORVALIN_VERSION);

  /* Each block is zeroed and then given its own size before it is passed. */
  memset(&init, 0, sizeof(init));
  init.size = sizeof(init);
  init.NeedleCount = 40;
  init.SimulationOn = 1;
  init.ModelImageOn = 1;
  /* The callback is passed as a 32-bit integer address, cast through uintptr_t. */
  init.MessageCallback = (uint32_t)(uintptr_t)&OnMessage;
  P_DllInit(&init);

  memset(&comment, 0, sizeof(comment));
  comment.size = sizeof(comment);
  comment.line = 1;
  P_DllGetKommentar(&comment);
  CHECK(comment.text != 0);

  memset(&end, 0, sizeof(end));
  end.size = sizeof(end);
  P_DllInfoEnde(&end);
  CHECK(end.done == 1);
  P_DllSpeicherFrei();

  CHECK(message_calls == 0);  /* nothing to report in an empty job */
  /* The whole program reports itself as a single test, either "1 passed, 0 failed" or "0 passed, 1
     failed". */
  printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
  return failures == 0 ? 0 : 1;
}
