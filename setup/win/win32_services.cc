/*
 * Implements the installer's system services with Win32 ANSI calls: folder lookups, short paths,
 * environment variables, folder and file handling, starting a process and waiting for it, INI
 * profile access, shell links through COM, and message boxes. Most string lookups return an empty
 * string on failure, while ShortPath returns its input unchanged. CreateShortcut calls
 * CoCreateInstance without initializing COM itself, so COM must already be initialized on the
 * calling thread. ShowMessage and HideMainWindow use the handles that SetWindows stores, which are
 * null until it is called.
 */
#include "win/win32_services.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

namespace setup {

// A result equal to the buffer size means the name was cut off, so the buffer doubles until the
// count fits. The part up to and including the last backslash is kept, so "C:\Setup\setup.exe"
// gives "C:\Setup\". A name without a backslash gives npos + 1 = 0 and so an empty string.
std::string Win32Services::SetupFolder() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::string();
    if (n < path.size()) {
      std::string full(path.data(), n);
      return full.substr(0, full.find_last_of('\\') + 1);
    }
    path.resize(path.size() * 2);
  }
}

std::string Win32Services::DesktopFolder() {
  char path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path))) {
    return std::string();
  }
  return path;
}

std::string Win32Services::SystemFolder() {
  char path[MAX_PATH] = {};
  // A result of MAX_PATH or more is the size that would be needed, not a copied length, so it
  // counts as failure.
  const UINT n = GetSystemDirectoryA(path, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string();
}

std::string Win32Services::ShortPath(const std::string& path) {
  // The call with no buffer returns the size including the terminator. The second call returns the
  // length without it, so success needs n < needed.
  const DWORD needed = GetShortPathNameA(path.c_str(), nullptr, 0);
  if (needed == 0) return path;
  std::vector<char> buffer(needed);
  const DWORD n = GetShortPathNameA(path.c_str(), buffer.data(), needed);
  return n > 0 && n < needed ? std::string(buffer.data(), n) : path;
}

std::string Win32Services::Environment(const std::string& name) {
  // The same two-call pattern as ShortPath applies. An unset variable, or a value that grew
  // between the two calls, gives an empty string.
  const DWORD needed = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
  if (needed == 0) return std::string();
  std::vector<char> buffer(needed);
  const DWORD n = GetEnvironmentVariableA(name.c_str(), buffer.data(), needed);
  return n > 0 && n < needed ? std::string(buffer.data(), n) : std::string();
}

// Starting the search at index 3 skips the separator of a drive root, so "C:\A\B" first creates
// "C:\A" and then, on the last call, "C:\A\B". No result is checked.
void Win32Services::CreateFolderTree(const std::string& path) {
  // Each prefix ending before a "\" is a parent; existing ones just fail to be created.
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryA(path.c_str(), nullptr);
}

// Returns false for directories and for any path whose attributes cannot be read.
bool Win32Services::FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Any failure, including a missing file, is ignored.
void Win32Services::DeleteFileIfExists(const std::string& path) { DeleteFileA(path.c_str()); }

// Returns nullopt only when the process cannot be started. Otherwise it blocks with no timeout,
// and the program is the first token of the command line, since no application name is given.
std::optional<uint32_t> Win32Services::RunAndWait(const std::string& command_line,
                                                  const std::string& folder) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  std::vector<char> line(command_line.begin(), command_line.end());
  line.push_back('\0');  // CreateProcessA may write into its command line
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &process)) {
    return std::nullopt;
  }
  // Only the process handle is needed for the wait, so the thread handle is closed at once.
  CloseHandle(process.hThread);
  // A status that cannot be read counts as a failure, never as success.
  DWORD status = 0;
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &status)) {
    status = 0xFFFFFFFFu;
  }
  CloseHandle(process.hProcess);
  return static_cast<uint32_t>(status);
}

std::string Win32Services::ReadProfile(const std::string& file, const std::string& section,
                                       const std::string& key, const std::string& fallback) {
  // Values longer than the 4096-byte buffer are cut off. A missing key yields `fallback`, and n
  // excludes the terminator.
  char value[4096] = {};
  const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), value,
                                           sizeof(value), file.c_str());
  return std::string(value, n);
}

void Win32Services::WriteProfile(const std::string& file, const std::string& section,
                                 const std::string& key, const std::string& value) {
  WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str());
}

void Win32Services::DeleteProfileKey(const std::string& file, const std::string& section,
                                     const std::string& key) {
  // A null value removes the key from the section.
  WritePrivateProfileStringA(section.c_str(), key.c_str(), nullptr, file.c_str());
}

bool Win32Services::CreateShortcut(const std::string& link_path, const std::string& target,
                                   const std::string& description) {
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link)))) {
    return false;
  }
  bool saved = false;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->SetPath(target.c_str())) &&
      SUCCEEDED(link->SetDescription(description.c_str())) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    // IPersistFile::Save takes a wide path, so the link path is converted from the ANSI code page.
    // The length n includes the terminator, and both calls must agree before saving.
    const int n = MultiByteToWideChar(CP_ACP, 0, link_path.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> wide(n > 0 ? n : 1);
    if (n > 0 && MultiByteToWideChar(CP_ACP, 0, link_path.c_str(), -1, wide.data(), n) == n) {
      saved = SUCCEEDED(file->Save(wide.data(), TRUE));
    }
    file->Release();
  }
  link->Release();
  return saved;
}

void Win32Services::ShowMessage(const std::string& text) {
  // A null owner gives an ownerless box, and the call returns only once the box is closed.
  MessageBoxA(message_owner_, text.c_str(), std::string(kCaption).c_str(), MB_OK);
}

void Win32Services::HideMainWindow() {
  if (main_window_ != nullptr) ShowWindow(main_window_, SW_HIDE);
}

}  // namespace setup
