/*
 * Opens a shared library through the platform's loader (LoadLibraryA and GetProcAddress on
 * Windows, dlopen and dlsym elsewhere) and fills each field of Exports with the symbol of the same
 * name. Load stops at the first failure, writes a message into `error` and returns false, so later
 * fields stay null. The handle stays open until the LoadedLibrary is destroyed, and the resolved
 * pointers are usable only while it lives.
 */
#include "driver/library_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {
namespace {

#if defined(_WIN32)
void* Open(const std::string& path) { return reinterpret_cast<void*>(LoadLibraryA(path.c_str())); }
void* Symbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void Close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
// The system's own words for the failure, with its number: "%1 is not a valid Win32
// application. (error 193)".
std::string LastError() {
  // Read before anything else runs, since a later system call may overwrite the thread's last
  // error code.
  const DWORD code = GetLastError();
  char text[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof(text), nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = 0;
  return (n > 0 ? std::string(text) + " " : std::string()) + "(error " + std::to_string(code) + ")";
}
#else
// A bare file name would send dlopen to the system's library folders: the host means the file.
void* Open(const std::string& path) {
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* Symbol(void* handle, const char* name) { return dlsym(handle, name); }
void Close(void* handle) { dlclose(handle); }
std::string LastError() {
  // dlerror reports the last failure once and then resets, so a second call returns null.
  const char* e = dlerror();
  return e != nullptr ? e : "unknown error";
}
#endif

}  // namespace

LoadedLibrary::~LoadedLibrary() {
  // Null when Load never ran, failed to open, or UseLinked supplied the procedures, so nothing is
  // closed then.
  if (handle_ != nullptr) Close(handle_);
}

bool LoadedLibrary::Load(const std::string& path, std::string* error) {
  handle_ = Open(path);
  if (handle_ == nullptr) {
    *error = "cannot load " + path + ": " + LastError();
    return false;
  }
// Each expansion looks up the export's own name as a string and casts it to that field's function
// type.
#define CORVALIN_RESOLVE(name)                                                   \
  exports_.name = reinterpret_cast<decltype(exports_.name)>(Symbol(handle_, #name)); \
  if (exports_.name == nullptr) {                                                \
    *error = path + " lacks the export " #name;                                  \
    return false;                                                                \
  }
  CORVALIN_EXPORT_LIST(CORVALIN_RESOLVE)
#undef CORVALIN_RESOLVE
  return true;
}

}  // namespace host
