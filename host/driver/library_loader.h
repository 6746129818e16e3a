// Loads the library at run time and resolves its 25 exports by name.
#ifndef CORVALIN_HOST_LIBRARY_LOADER_H_
#define CORVALIN_HOST_LIBRARY_LOADER_H_

#include <string>

#include "corvalin.h"

namespace host {

struct Exports {
#define CORVALIN_EXPORT_LIST(X)                                                             \
  X(P_DllVersNummer) X(P_DllInit) X(P_DllAddNZeile) X(P_DllNListeEnde) X(P_DllAddNeueZeile) \
  X(P_DllBeginnWs) X(P_DllEndeWs) X(P_DllAddSelektion) X(P_DllAddFsDynamisch) X(P_DllAddFf) \
  X(P_DllFfEndPosChg) X(P_DllFfEinAus) X(P_DllZeileFertig) X(P_DllInfoEnde)                 \
  X(P_DllShowJacquard) X(P_DllMschnBild) X(P_DllCrashTesten) X(P_DllGetSimHoehe)            \
  X(P_DllGetSimInfo) X(P_DllGetSimFfInfo) X(P_DllGetSimExtras) X(P_DllSetFfBar)             \
  X(P_DllGetSimSym) X(P_DllGetKommentar) X(P_DllSpeicherFrei)
#define CORVALIN_DECLARE(name) decltype(&::name) name = nullptr;
  CORVALIN_EXPORT_LIST(CORVALIN_DECLARE)
#undef CORVALIN_DECLARE
};

class LoadedLibrary {
 public:
  LoadedLibrary() = default;
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // Loads the library at `path` and resolves every export; false with `error` set otherwise.
  bool Load(const std::string& path, std::string* error);
  // Takes the procedures of a core linked into the host instead of loading a library.
  void UseLinked(const Exports& exports) { exports_ = exports; }
  const Exports& exports() const { return exports_; }

 private:
  void* handle_ = nullptr;
  Exports exports_;
};

}  // namespace host

#endif  // CORVALIN_HOST_LIBRARY_LOADER_H_
