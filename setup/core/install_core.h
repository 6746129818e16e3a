// The installer's logic, free of Win32: what is unpacked where, which settings are written and
// which shortcuts are made. Everything it needs from the system goes through `InstallServices`,
// so the whole sequence runs natively against a fake.
#ifndef SETUP_CORE_INSTALL_CORE_H_
#define SETUP_CORE_INSTALL_CORE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace setup {

// Fixed places of the installation; all on drive C:, letter case as the host expects them.
inline constexpr std::string_view kArchiveName = "Vk900.Zip";
inline constexpr std::string_view kUnzipToolName = "Pkunzip.Exe";
inline constexpr std::string_view kProgramFolder = "C:\\Tavin\\Vk900\\Temp";
inline constexpr std::string_view kSettingsFile = "C:\\Tavin\\Vk900\\Vk900.Ini";
inline constexpr std::string_view kShortcutTarget = "C:\\Tavin\\Vk900\\Vk900.Exe";
inline constexpr std::string_view kShortcutDescription = "VK900";
inline constexpr std::string_view kStaleLibrary = "C:\\TAVIN\\Vk900\\Corvalin.Dll";
inline constexpr std::string_view kMachineDataFile = "C:\\tavin\\ma-typ\\BREM\\Vk948.d10";
inline constexpr std::string_view kCommandFolder = "C:\\";
// The sentinel of "write if absent": a key reading back as this counts as missing.
inline constexpr std::string_view kAbsentMarker = "#678";

inline constexpr std::string_view kCaption = "VK900 Setup";
inline constexpr std::string_view kErrorMessage = "Error";
inline constexpr std::string_view kFinishedMessage = "Installation finished";
// Shown instead of kFinishedMessage when a file could not be unpacked.
inline constexpr std::string_view kIncompleteMessage = "Installation incomplete";

struct Language {
  int number;              // 1-based; also the tag of the language row
  std::string_view name;   // written to and read from the settings file
  std::string_view hint;   // shown when the pointer rests on the row
};

inline constexpr int kLanguageCount = 5;
inline constexpr std::array<Language, kLanguageCount> kLanguages = {{
    {1, "German", "German"},
    {2, "English", "English"},
    {3, "French", "French"},
    {4, "Italian", "Italian"},
    {5, "Spanish", "Spain"},
}};

// REQUIRES: 1 <= number <= kLanguageCount.
const Language& LanguageByNumber(int number);

// The language stored in the settings file, as the main window selects it at start: compared
// without regard to case; a missing key reads as "English", any unknown value gives German (1).
int LanguageFromSetting(std::string_view value);

// What the installer needs from the operating system. Paths are ANSI texts.
class InstallServices {
 public:
  virtual ~InstallServices() = default;

  // The folder of the running Setup, ending in "\".
  virtual std::string SetupFolder() = 0;
  virtual std::string DesktopFolder() = 0;
  virtual std::string SystemFolder() = 0;
  // The 8.3 form of an existing path; the path unchanged when there is none.
  virtual std::string ShortPath(const std::string& path) = 0;
  virtual std::string Environment(const std::string& name) = 0;

  virtual void CreateFolderTree(const std::string& path) = 0;
  virtual bool FileExists(const std::string& path) = 0;
  virtual void DeleteFileIfExists(const std::string& path) = 0;

  // Starts `command_line` in `folder` with a normal window and waits for its end. Returns the
  // process's exit status, or nothing when the process could not be started.
  virtual std::optional<uint32_t> RunAndWait(const std::string& command_line,
                                             const std::string& folder) = 0;

  // Initialisation-file access; `value` is returned as read, with `fallback` when missing.
  virtual std::string ReadProfile(const std::string& file, const std::string& section,
                                  const std::string& key, const std::string& fallback) = 0;
  virtual void WriteProfile(const std::string& file, const std::string& section,
                            const std::string& key, const std::string& value) = 0;
  virtual void DeleteProfileKey(const std::string& file, const std::string& section,
                                const std::string& key) = 0;

  // Returns false when the shell-link service is unavailable or the link cannot be saved.
  virtual bool CreateShortcut(const std::string& link_path, const std::string& target,
                              const std::string& description) = 0;

  virtual void ShowMessage(const std::string& text) = 0;
  virtual void HideMainWindow() = 0;
};

// Settings-file operations on the host's settings file.
void WriteSetting(InstallServices& os, std::string_view section, std::string_view key,
                  std::string_view value);
// Writes only when the key reads back as exactly `kAbsentMarker` (missing, or holding it).
void WriteSettingIfAbsent(InstallServices& os, std::string_view section, std::string_view key,
                          std::string_view value);
void DeleteSetting(InstallServices& os, std::string_view section, std::string_view key);
std::string ReadSetting(InstallServices& os, std::string_view section, std::string_view key,
                        std::string_view fallback);

// True when `path` can stand between double quotes on a command-interpreter line and still
// mean itself: no quote, no "%" (expanded even inside quotes), no control character.
bool IsCommandSafe(std::string_view path);

// `path` itself when it is command-safe, else its short form when that is; nothing otherwise.
std::optional<std::string> CommandSafePath(InstallServices& os, const std::string& path);

// One unzip command: the tool, "-o", the archive, the target folder and the file name, every
// path quoted so that blanks and "&^()" in folder names stay part of the name.
std::string UnpackCommand(std::string_view tool, std::string_view archive,
                          std::string_view target_folder, std::string_view file);

// The interpreter line for `command`: "/D" skips AutoRun commands of the registry, "/S" makes
// the interpreter strip exactly the outer pair of quotes and keep the rest verbatim.
std::string InterpreterLine(std::string_view comspec, std::string_view command);

// Runs `command` through the interpreter named by COMSPEC in "C:\"; shows "Error" when the
// process cannot be started. Returns the exit status the interpreter passed on, or nothing when
// it did not run.
std::optional<uint32_t> RunCommand(InstallServices& os, const std::string& command);

// The message for a file the unzip tool failed to unpack: "Error: " and the file's name.
std::string UnpackErrorMessage(std::string_view file);

// The installation as started by "Install": folders, the seven unpack commands, stale files and
// keys, shortcuts and settings, then "Installation finished", or "Installation incomplete" when
// an unpack command did not run or failed. Returns whether every file was unpacked.
bool Install(InstallServices& os, int language);

// Where the main window's controls stand, in the coordinates of the panel that fills it.
struct ControlBox {
  int left, top, width, height;
};
struct WindowSize {
  int width, height;
};
// The main window's final size: the right and bottom margins mirror the left and top ones.
WindowSize FitMainWindow(const ControlBox& group_box, const ControlBox& install,
                         const ControlBox& cancel, int window_height, int panel_height);

}  // namespace setup

#endif  // SETUP_CORE_INSTALL_CORE_H_
