/*
 * Installs the program. Install unpacks a fixed list of files from an archive by running the unzip
 * tool through the command interpreter. It deletes the symbol files and some settings, places
 * desktop shortcuts, writes settings through InstallServices, then reports whether every step
 * succeeded. Outside paths reach a command line only after IsCommandSafe accepts them, directly or
 * as short paths. The setting helpers all address kSettingsFile, and FitMainWindow sizes the
 * dialog from its control boxes.
 */
#include "core/install_core.h"

#include <cassert>

namespace setup {
namespace {

std::string Str(std::string_view s) { return std::string(s); }

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// One row of the unpack table: the target folder and the file taken from the archive.
struct UnpackStep {
  std::string_view target;  // empty: the system folder
  std::string_view file;
};
// These fixed targets go into commands unchecked; they hold no quote, percent sign or control
// character.
constexpr std::string_view kProgramTarget = "C:\\TAVIN\\Vk900";
constexpr std::string_view kExchangeTarget = "C:\\TAVIN\\Vk900\\Temp";

}  // namespace

const Language& LanguageByNumber(int number) {
  assert(number >= 1 && number <= kLanguageCount);
  // Numbers start at 1: language 1 is kLanguages[0].
  return kLanguages[static_cast<size_t>(number - 1)];
}

int LanguageFromSetting(std::string_view value) {
  const std::string wanted = Upper(value);
  for (const Language& language : kLanguages) {
    // Case does not matter; an unknown or empty value gives language 1.
    if (Upper(language.name) == wanted) return language.number;
  }
  return 1;
}

void WriteSetting(InstallServices& os, std::string_view section, std::string_view key,
                  std::string_view value) {
  os.WriteProfile(Str(kSettingsFile), Str(section), Str(key), Str(value));
}

void WriteSettingIfAbsent(InstallServices& os, std::string_view section, std::string_view key,
                          std::string_view value) {
  // The marker is the fallback, so getting it back means the key is missing; a value already
  // stored is kept.
  if (ReadSetting(os, section, key, kAbsentMarker) == kAbsentMarker) {
    WriteSetting(os, section, key, value);
  }
}

void DeleteSetting(InstallServices& os, std::string_view section, std::string_view key) {
  os.DeleteProfileKey(Str(kSettingsFile), Str(section), Str(key));
}

std::string ReadSetting(InstallServices& os, std::string_view section, std::string_view key,
                        std::string_view fallback) {
  return os.ReadProfile(Str(kSettingsFile), Str(section), Str(key), Str(fallback));
}

bool IsCommandSafe(std::string_view path) {
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    // A quote would end the quoted argument, and the interpreter expands percent signs even inside
    // quotes; control characters and an empty path are refused as well.
    if (c == '"' || c == '%' || u < 0x20) return false;
  }
  return !path.empty();
}

std::optional<std::string> CommandSafePath(InstallServices& os, const std::string& path) {
  if (IsCommandSafe(path)) return path;
  // The short form is tried only when the long path fails the check.
  std::string short_form = os.ShortPath(path);
  if (IsCommandSafe(short_form)) return short_form;
  return std::nullopt;
}

std::string UnpackCommand(std::string_view tool, std::string_view archive,
                          std::string_view target_folder, std::string_view file) {
  std::string command;
  command += '"';
  command += tool;
  command += "\" -o \"";
  command += archive;
  command += "\" \"";
  command += target_folder;
  command += "\" ";
  // The file name goes in unquoted; each name in the unpack tables is a single word without
  // spaces.
  command += file;
  return command;
}

std::string InterpreterLine(std::string_view comspec, std::string_view command) {
  std::string line;
  line += '"';
  line += comspec;
  // With /S the interpreter strips only the outermost pair of quotes, so the command keeps its own
  // quotes around tool, archive and target.
  line += "\" /D /S /C \"";
  line += command;
  line += '"';
  return line;
}

std::optional<uint32_t> RunCommand(InstallServices& os, const std::string& command) {
  const std::string comspec = os.Environment("COMSPEC");
  std::optional<uint32_t> status;
  // Without a usable COMSPEC nothing runs. The error message is shown here, also when RunAndWait
  // returns no status, so callers do not show it again.
  if (!comspec.empty() && IsCommandSafe(comspec)) {
    status = os.RunAndWait(InterpreterLine(comspec, command), Str(kCommandFolder));
  }
  if (!status) os.ShowMessage(Str(kErrorMessage));
  return status;
}

std::string UnpackErrorMessage(std::string_view file) {
  return Str(kErrorMessage) + ": " + Str(file);
}

bool Install(InstallServices& os, int language) {
  const std::string dir = os.SetupFolder();
  const std::string desktop = os.DesktopFolder();
  const std::string system = os.SystemFolder();
  const std::string zip = os.ShortPath(dir + Str(kArchiveName));

  os.CreateFolderTree(Str(kProgramFolder));
  os.DeleteFileIfExists(Str(kStaleLibrary));

  // Outside texts reach the command line only in a form that quoting keeps literal; a path
  // without such a form is reported like a command that could not start.
  const std::optional<std::string> tool = CommandSafePath(os, dir + Str(kUnzipToolName));
  const std::optional<std::string> archive = CommandSafePath(os, zip);
  const std::optional<std::string> system_target = CommandSafePath(os, os.ShortPath(system));
  // The interpreter passes on the unzip tool's exit status: anything but 0 means the file is
  // missing (no archive, not in it, damaged, or the target not writable).
  bool complete = true;
  // A failed step marks the install incomplete, but the remaining steps still run, so each missing
  // file gets its own message.
  auto unpack = [&](const UnpackStep& step) {
    const std::optional<std::string> target =
        step.target.empty() ? system_target : std::optional<std::string>(Str(step.target));
    // An unusable tool, archive or system path fails every step that needs it, and the message
    // appears each time.
    if (!tool || !archive || !target) {
      os.ShowMessage(Str(kErrorMessage));
      complete = false;
      return;
    }
    const std::optional<uint32_t> status =
        RunCommand(os, UnpackCommand(*tool, *archive, *target, step.file));
    // RunCommand has already shown its message.
    if (!status) {
      complete = false;
    } else if (*status != 0) {
      os.ShowMessage(UnpackErrorMessage(step.file));
      complete = false;
    }
  };

  constexpr UnpackStep kBeforeSymbols[] = {
      {kProgramTarget, "Vk900.Exe"}, {kProgramTarget, "Kastorim.Exe"},
      {kProgramTarget, "Wortab.Txt"}};
  constexpr UnpackStep kAfterSymbols[] = {{kProgramTarget, "Brem.Pal"},
                                          {kExchangeTarget, "Tausch.D14"},
                                          {"", "Corvalin.Dll"},
                                          {kProgramTarget, "Memshare.Dll"}};
  for (const UnpackStep& step : kBeforeSymbols) unpack(step);
  // The symbol files are rebuilt by the host from the new palette.
  os.DeleteFileIfExists("C:\\TAVIN\\Vk900\\Brem.Sym");
  os.DeleteFileIfExists("C:\\TAVIN\\Vk900\\Sim.Sym");
  DeleteSetting(os, "Files", "SymbolSim");
  for (const UnpackStep& step : kAfterSymbols) unpack(step);

  // A shortcut goes beside each older installation found on the desktop, else on the desktop.
  const bool beside_tr4400 = os.FileExists(desktop + "\\TR4400\\Garnwerker.Pif");
  const bool beside_tavin = os.FileExists(desktop + "\\Tavin\\Tavin.Pif");
  auto shortcut = [&](const std::string& link) {
    os.CreateShortcut(link, Str(kShortcutTarget), Str(kShortcutDescription));
    // Only the first shortcut can set this key; a second call finds it present.
    WriteSettingIfAbsent(os, "System", "Tavin", "Fadolin");
  };
  if (beside_tr4400) shortcut(desktop + "\\TR4400\\Vk900.Lnk");
  if (beside_tavin) shortcut(desktop + "\\Tavin\\Vk900.Lnk");
  // When both older installations are found, two shortcuts are made and none on the desktop
  // itself.
  if (!beside_tr4400 && !beside_tavin) shortcut(desktop + "\\Vk900.Lnk");

  // The language is always overwritten, unlike the IfAbsent keys around it.
  WriteSetting(os, "System", "Language", LanguageByNumber(language).name);
  if (os.FileExists(Str(kMachineDataFile))) {
    WriteSettingIfAbsent(os, "Export", "MaTyp", kMachineDataFile);
  }
  DeleteSetting(os, "Files", "ExportMaTyp");
  WriteSettingIfAbsent(os, "Files", "TavinTemp", "C:\\TAVIN\\TEMP\\");

  os.HideMainWindow();
  os.ShowMessage(Str(complete ? kFinishedMessage : kIncompleteMessage));
  return complete;
}

WindowSize FitMainWindow(const ControlBox& group_box, const ControlBox& install,
                         const ControlBox& cancel, int window_height, int panel_height) {
  // Width is the cancel button's right edge plus install.left plus 10; height is cancel's bottom
  // plus group_box.top plus the frame, window_height minus panel_height. Example: cancel at 200
  // with width 80 and install at 12 give 302; cancel at 150 with height 25, group at 8, window 400
  // and panel 370 give 213.
  return {cancel.left + cancel.width + install.left + 10,
          cancel.top + cancel.height + group_box.top + (window_height - panel_height)};
}

}  // namespace setup
