// An in-memory stand-in for the operating system: files are a set of names, the settings file
// a map, and every action the installer takes is appended to one log so order can be checked.
#ifndef SETUP_TESTS_FAKE_SERVICES_H_
#define SETUP_TESTS_FAKE_SERVICES_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/install_core.h"

namespace setup {

// Implements every InstallServices method in memory. The public fields are what a test sets before
// calling Install and what it reads afterwards. Only steps that change something (mkdir, delete,
// run, write, delete key, message, hide) are appended to log. Reads, existence checks and
// shortcuts are not logged.
class FakeServices : public InstallServices {
 public:
  // Windows file names and settings keys ignore letter case.
  static std::string Fold(const std::string& s) {
    // Only the bytes a to z are raised; every other byte stays as it is, so "Vk948.d10" and
    // "VK948.D10" fold to the same name.
    std::string out = s;
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }

  std::string setup_folder = "C:\\Media\\";
  std::string desktop = "C:\\users\\knit\\Desktop";
  std::string system = "C:\\windows\\system32";
  std::string comspec = "C:\\windows\\system32\\cmd.exe";
  // Keyed by the exact, unfolded path, so a test must enter the very text the installer passes to
  // ShortPath.
  std::map<std::string, std::string> short_forms;  // long path -> 8.3 form
  std::set<std::string> files;                     // folded names of existing files
  // When false, RunAndWait returns nothing before logging, so no "run in" entry and no command
  // line is recorded.
  bool processes_start = true;
  // Exit status of the unzip tool by the file a command names; 0 for files not listed.
  std::map<std::string, uint32_t> unpack_status;
  bool shell_links_work = true;

  // [section][key] -> value, section and key folded.
  std::map<std::string, std::map<std::string, std::string>> settings;
  std::vector<std::string> log;
  std::vector<std::string> command_lines;
  std::vector<std::string> messages;
  std::vector<std::string> links;

  void AddFile(const std::string& path) { files.insert(Fold(path)); }
  bool HasSetting(const std::string& section, const std::string& key) const {
    auto s = settings.find(Fold(section));
    return s != settings.end() && s->second.count(Fold(key)) != 0;
  }
  std::string Setting(const std::string& section, const std::string& key) const {
    return settings.at(Fold(section)).at(Fold(key));
  }

  std::string SetupFolder() override { return setup_folder; }
  std::string DesktopFolder() override { return desktop; }
  std::string SystemFolder() override { return system; }
  // A path with no entry comes back unchanged, which is the interface's answer for a path without
  // an 8.3 form.
  std::string ShortPath(const std::string& path) override {
    auto it = short_forms.find(path);
    return it == short_forms.end() ? path : it->second;
  }
  std::string Environment(const std::string& name) override {
    // Only COMSPEC is known; any other name reads as an empty string.
    return name == "COMSPEC" ? comspec : std::string();
  }
  void CreateFolderTree(const std::string& path) override { log.push_back("mkdir " + path); }
  bool FileExists(const std::string& path) override { return files.count(Fold(path)) != 0; }
  // The deletion is logged whether or not the file was there; erasing a name that is not in the
  // set changes nothing.
  void DeleteFileIfExists(const std::string& path) override {
    log.push_back("delete " + path);
    files.erase(Fold(path));
  }
  std::optional<uint32_t> RunAndWait(const std::string& command_line,
                                     const std::string& folder) override {
    if (!processes_start) return std::nullopt;
    log.push_back("run in " + folder);
    command_lines.push_back(command_line);
    // The interpreter line ends in ` FILE"`.
    for (const auto& [file, status] : unpack_status) {
      const std::string tail = " " + file + "\"";
      if (command_line.size() >= tail.size() &&
          command_line.compare(command_line.size() - tail.size(), tail.size(), tail) == 0) {
        return status;
      }
    }
    return 0;
  }
  std::string ReadProfile(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback) override {
    // Only the exact text of kSettingsFile is backed by the map; any other file always reads as
    // the fallback.
    if (file != kSettingsFile || !HasSetting(section, key)) return fallback;
    return Setting(section, key);
  }
  void WriteProfile(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) override {
    log.push_back("write [" + section + "] " + key);
    // The log keeps section and key as written, while the map stores them folded.
    if (file == kSettingsFile) settings[Fold(section)][Fold(key)] = value;
  }
  void DeleteProfileKey(const std::string& file, const std::string& section,
                        const std::string& key) override {
    log.push_back("delete key [" + section + "] " + key);
    // operator[] leaves an empty section behind when none existed; HasSetting still reports the
    // key as missing.
    if (file == kSettingsFile) settings[Fold(section)].erase(Fold(key));
  }
  bool CreateShortcut(const std::string& link_path, const std::string& target,
                      const std::string& description) override {
    if (!shell_links_work) return false;
    // Only successful shortcuts are recorded, as "LINK -> TARGET (DESCRIPTION)"; a failed one
    // leaves no trace.
    links.push_back(link_path + " -> " + target + " (" + description + ")");
    return true;
  }
  void ShowMessage(const std::string& text) override {
    log.push_back("message " + text);
    messages.push_back(text);
  }
  void HideMainWindow() override { log.push_back("hide"); }
};

}  // namespace setup

#endif  // SETUP_TESTS_FAKE_SERVICES_H_
