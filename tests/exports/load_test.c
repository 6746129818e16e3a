/* Loading the library deletes a stale "Debug.Txt" beside the host executable; the exports are
 * found by name; unloading releases the job's memory and a second load starts afresh. Built for
 * Linux (dlopen) and for 32-bit Windows (LoadLibrary), as the design program loads it. */
#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#else
#define _GNU_SOURCE
#include <dlfcn.h>
#include <unistd.h>
#endif
#include <stdio.h>
#include <string.h>

#include "corvalin.h"

/* Count of failed checks. CHECK reports each failure with its file and line and carries on, so one
   run shows every failure, and main turns the count into the exit status. */
static int failures = 0;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

#if defined(_WIN32)
typedef HMODULE Library;
static Library Open(const char* path) { return LoadLibraryA(path); }
static void* Find(Library library, const char* name) { return (void*)GetProcAddress(library, name); }
/* FreeLibrary returns nonzero on success, so it is mapped to 0 and -1. Both builds then compare
   Close with 0, as dlclose does. */
static int Close(Library library) { return FreeLibrary(library) ? 0 : -1; }
/* Keeps 32 bytes of the buffer back so that "Debug.Txt" always fits after the last backslash. If
   GetModuleFileNameA fills the whole allowed length, the path is emptied and only the bare file
   name is used. */
static void DebugFilePath(char* path, size_t size) {
  DWORD n = GetModuleFileNameA(NULL, path, (DWORD)(size - 32));
  char* slash;
  path[n < size - 32 ? n : 0] = 0;
  slash = strrchr(path, '\\');
  strcpy(slash != NULL ? slash + 1 : path, "Debug.Txt");
}
static int Exists(const char* path) { return _access(path, 0) == 0; }
#else
typedef void* Library;
static Library Open(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* Find(Library library, const char* name) { return dlsym(library, name); }
static int Close(Library library) { return dlclose(library); }
static void DebugFilePath(char* path, size_t size) {
  /* readlink does not add a terminator, so one is set at n. When readlink fails (-1) or returns
     nothing, the path is emptied and becomes just "Debug.Txt". */
  ssize_t n = readlink("/proc/self/exe", path, size - 32);
  path[n > 0 ? n : 0] = 0;
  char* slash = strrchr(path, '/');
  strcpy(slash != NULL ? slash + 1 : path, "Debug.Txt");
}
static int Exists(const char* path) { return access(path, F_OK) == 0; }
#endif

int main(int argc, char** argv) {
  char debug[4096];
  int round;
  /* The only argument is the library's path. Any other count exits with 2, which is kept apart
     from the 1 of a failed check. */
  if (argc != 2) return 2;
  DebugFilePath(debug, sizeof(debug));

  /* Both rounds write the stale file, load, check and close. A job count carried over from the
     first round would show in the second as BlockCount 2. */
  for (round = 0; round < 2; ++round) {
    FILE* f = fopen(debug, "wb");
    Library library;
    CHECK(f != NULL);
    if (f != NULL) {
      fputs("stale", f);
      fclose(f);
    }
    CHECK(Exists(debug));
    library = Open(argv[1]);
    CHECK(library != NULL);
    /* Without a library nothing below can run. Its failure is already counted, so the loop just
       ends. */
    if (library == NULL) break;
    /* Loading alone, with no export called yet, must have removed the file written just above. */
    CHECK(!Exists(debug));

    {
      void(CORVALIN_CALL * vers)(uint16_t*) =
          (void(CORVALIN_CALL*)(uint16_t*))Find(library, "P_DllVersNummer");
      void(CORVALIN_CALL * init)(T_InitBlock*) = (void(CORVALIN_CALL*)(T_InitBlock*))Find(library, "P_DllInit");
      void(CORVALIN_CALL * end)(T_InfoEndeBlock*) =
          (void(CORVALIN_CALL*)(T_InfoEndeBlock*))Find(library, "P_DllInfoEnde");
      T_InitBlock block;
      T_InfoEndeBlock info;
      uint16_t version = 0;
      CHECK(vers != NULL && init != NULL && end != NULL);
      /* A missing export ends the rounds instead of calling through a null pointer. */
      if (vers == NULL || init == NULL || end == NULL) break;
      vers(&version);
      CHECK(version == 36);
      /* The block is zeroed first so every field the test does not set reads as 0. size tells the
         library how long the block is. */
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
    CHECK(Close(library) == 0);
  }
  /* The whole program counts as a single test, so it prints either "1 passed, 0 failed" or "0
     passed, 1 failed". */
  printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
  return failures == 0 ? 0 : 1;
}
