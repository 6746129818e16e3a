// The installer's system services on Windows: ANSI file and profile functions, the command
// interpreter started with CreateProcess, the shell-link service and message boxes.
#ifndef SETUP_WIN_WIN32_SERVICES_H_
#define SETUP_WIN_WIN32_SERVICES_H_

#include <windows.h>

#include "core/install_core.h"

namespace setup {

class Win32Services : public InstallServices {
 public:
  // Messages are owned by `message_owner` (NULL before it exists); `main_window` is the window
  // hidden before the final message.
  void SetWindows(HWND main_window, HWND message_owner) {
    main_window_ = main_window;
    message_owner_ = message_owner;
  }

  std::string SetupFolder() override;
  std::string DesktopFolder() override;
  std::string SystemFolder() override;
  std::string ShortPath(const std::string& path) override;
  std::string Environment(const std::string& name) override;
  void CreateFolderTree(const std::string& path) override;
  bool FileExists(const std::string& path) override;
  void DeleteFileIfExists(const std::string& path) override;
  std::optional<uint32_t> RunAndWait(const std::string& command_line,
                                     const std::string& folder) override;
  std::string ReadProfile(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback) override;
  void WriteProfile(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) override;
  void DeleteProfileKey(const std::string& file, const std::string& section,
                        const std::string& key) override;
  bool CreateShortcut(const std::string& link_path, const std::string& target,
                      const std::string& description) override;
  void ShowMessage(const std::string& text) override;
  void HideMainWindow() override;

 private:
  HWND main_window_ = nullptr;
  HWND message_owner_ = nullptr;
};

}  // namespace setup

#endif  // SETUP_WIN_WIN32_SERVICES_H_
