// Test helper for the wine end-to-end test: finds Setup's windows and works them with window
// messages, as a user would with the mouse. One action per call; prints what it reads.
//   setup_driver wait-main                 waits for the main window, prints its rectangle
//   setup_driver background                prints the picture window's client size and
//                                          whether it is maximized
//   setup_driver checked                   prints the number of the checked language
//   setup_driver click-row N panel|flag|radio
//   setup_driver cancel | install          presses the button (posted: it runs for a while)
//   setup_driver messages                  waits for message boxes and prints each text on a
//                                          line; presses OK on every box whose text begins
//                                          "Error" and stops at the first other one, left open
//   setup_driver press-ok                  presses the message box's button
//   setup_driver wait-gone                 waits until Setup's windows are gone
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HWND FindMain() { return FindWindowA("VK900SetupMain", "VK900 Setup"); }

template <typename Found>
bool WaitFor(Found found, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (found()) return true;
    Sleep(100);
  }
  return false;
}

struct ControlSearch {
  int id;
  HWND found;
};

// Enumeration callbacks are named functions: on 32-bit Windows a lambda does not convert to the
// __stdcall pointer EnumChildWindows takes.
BOOL CALLBACK MatchControl(HWND w, LPARAM lp) {
  auto* s = reinterpret_cast<ControlSearch*>(lp);
  if (GetDlgCtrlID(w) == s->id) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

HWND Control(HWND main, int id) {
  // Controls sit on the panel, radios and flags on their rows; search the whole tree.
  ControlSearch search = {id, nullptr};
  EnumChildWindows(main, MatchControl, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int Fail(const char* what) {
  std::fprintf(stderr, "setup_driver: %s\n", what);
  return 1;
}

struct ShownBox {
  HWND box = nullptr;
  HWND button = nullptr;
  std::string text;
};

BOOL CALLBACK ReadBoxChild(HWND w, LPARAM lp) {
  auto* m = reinterpret_cast<ShownBox*>(lp);
  char cls[32] = {}, text[256] = {};
  GetClassNameA(w, cls, sizeof(cls));
  GetWindowTextA(w, text, sizeof(text));
  if (_stricmp(cls, "Static") == 0 && text[0] != '\0') m->text = text;
  if (_stricmp(cls, "Button") == 0) m->button = w;
  return TRUE;
}

bool FindMessageBox(ShownBox* found) {
  HWND box = nullptr;
  // A box found before it is shown may not take a click yet.
  if (!WaitFor([&] {
        return (box = FindWindowA("#32770", "VK900 Setup")) != nullptr && IsWindowVisible(box);
      }, 120)) {
    return false;
  }
  *found = ShownBox{box, nullptr, ""};
  EnumChildWindows(box, ReadBoxChild, reinterpret_cast<LPARAM>(found));
  return true;
}

// Presses OK until the box is gone, so that the next one found is a new box.
bool PressOk(const ShownBox& m) {
  for (int attempt = 0; attempt < 15; ++attempt) {
    if (m.button != nullptr) {
      PostMessageA(m.button, BM_CLICK, 0, 0);
    } else {
      PostMessageA(m.box, WM_COMMAND, IDOK, 0);
    }
    if (WaitFor([&] { return !IsWindow(m.box); }, 2)) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("no action");
  const std::string action = argv[1];
  HWND main_window = nullptr;
  if (action != "messages" && action != "press-ok" && action != "wait-gone" &&
      !WaitFor([&] { return (main_window = FindMain()) != nullptr && IsWindowVisible(main_window); },
               60)) {
    return Fail("main window not found");
  }

  if (action == "wait-main") {
    RECT r;
    GetWindowRect(main_window, &r);
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return 0;
  }
  if (action == "background") {
    HWND picture = FindWindowA("VK900SetupBackground", "VK900 Setup");
    if (picture == nullptr || !IsWindowVisible(picture)) return Fail("background window not shown");
    RECT r;
    GetClientRect(picture, &r);
    std::printf("%ld %ld %s\n", r.right, r.bottom, IsZoomed(picture) ? "maximized" : "normal");
    return 0;
  }
  if (action == "checked") {
    int checked = 0, count = 0;
    for (int n = 1; n <= 5; ++n) {
      HWND radio = Control(main_window, 200 + n);
      if (radio == nullptr) return Fail("radio button missing");
      if (SendMessageA(radio, BM_GETCHECK, 0, 0) == BST_CHECKED) {
        checked = n;
        ++count;
      }
    }
    std::printf("%d\n", count == 1 ? checked : -count);
    return 0;
  }
  if (action == "click-row" && argc == 4) {
    const int n = std::atoi(argv[2]);
    const std::string part = argv[3];
    const int id = part == "panel" ? 100 + n : part == "radio" ? 200 + n : 300 + n;
    HWND target = Control(main_window, id);
    if (target == nullptr) return Fail("row part not found");
    if (part == "radio") {
      SendMessageA(target, BM_CLICK, 0, 0);
    } else {
      SendMessageA(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
      SendMessageA(target, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    }
    return 0;
  }
  if (action == "install" || action == "cancel") {
    HWND button = Control(main_window, action == "install" ? IDOK : IDCANCEL);
    if (button == nullptr) return Fail("button not found");
    char text[64] = {};
    GetWindowTextA(button, text, sizeof(text));
    std::printf("%s\n", text);
    PostMessageA(button, BM_CLICK, 0, 0);
    return 0;
  }
  if (action == "messages") {
    for (;;) {
      ShownBox m;
      if (!FindMessageBox(&m)) return Fail("no message box");
      std::printf("%s\n", m.text.c_str());
      std::fflush(stdout);
      if (m.text.rfind("Error", 0) != 0) return 0;
      if (!PressOk(m)) return Fail("message box stays");
    }
  }
  if (action == "press-ok") {
    ShownBox m;
    if (!FindMessageBox(&m)) return Fail("no message box");
    return PressOk(m) ? 0 : Fail("message box stays");
  }
  if (action == "wait-gone") {
    return WaitFor([] { return FindMain() == nullptr; }, 60) ? 0 : Fail("Setup did not end");
  }
  return Fail("unknown action");
}
