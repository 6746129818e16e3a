/* Loading the library deletes a stale "Debug.Txt" beside the host executable; the exports are
 * found by name; unloading releases the job's memory and a second load starts afresh. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "corvalin.h"

static int failures = 0;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

static void DebugFilePath(char* path, size_t size) {
  ssize_t n = readlink("/proc/self/exe", path, size - 32);
  path[n > 0 ? n : 0] = 0;
  char* slash = strrchr(path, '/');
  strcpy(slash != NULL ? slash + 1 : path, "Debug.Txt");
}

static int Exists(const char* path) { return access(path, F_OK) == 0; }

int main(int argc, char** argv) {
  char debug[4096];
  int round;
  if (argc != 2) return 2;
  DebugFilePath(debug, sizeof(debug));

  for (round = 0; round < 2; ++round) {
    FILE* f = fopen(debug, "wb");
    void* library;
    CHECK(f != NULL);
    if (f != NULL) {
      fputs("stale", f);
      fclose(f);
    }
    CHECK(Exists(debug));
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    CHECK(library != NULL);
    if (library == NULL) break;
    CHECK(!Exists(debug));

    {
      void (*vers)(uint16_t*) = (void (*)(uint16_t*))dlsym(library, "P_DllVersNummer");
      void (*init)(T_InitBlock*) = (void (*)(T_InitBlock*))dlsym(library, "P_DllInit");
      void (*end)(T_InfoEndeBlock*) = (void (*)(T_InfoEndeBlock*))dlsym(library, "P_DllInfoEnde");
      T_InitBlock block;
      T_InfoEndeBlock info;
      uint16_t version = 0;
      CHECK(vers != NULL && init != NULL && end != NULL);
      if (vers == NULL || init == NULL || end == NULL) break;
      vers(&version);
      CHECK(version == 36);
      memset(&block, 0, sizeof(block));
      block.size = sizeof(block);
      block.NeedleCount = 50;
      block.SimulationOn = 1;
      block.railCount = 2;
      init(&block);
      memset(&info, 0, sizeof(info));
      info.size = sizeof(info);
      end(&info);
      /* Blocks obtained since this job's start: the bar zone's planes took one. */
      CHECK(info.done == 1);
      CHECK(info.BlockCount == 1);
    }
    CHECK(dlclose(library) == 0);
  }
  printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
  return failures == 0 ? 0 : 1;
}
