// Setup: the background window with its picture and the main window in which the user picks a
// language and starts the installation.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <string>

#include "core/install_core.h"
#include "win/pictures.h"
#include "win/win32_services.h"

namespace setup {
namespace {

// Class names registered in WinMain, one per window procedure below.
constexpr char kMainClass[] = "VK900SetupMain";
constexpr char kBackgroundClass[] = "VK900SetupBackground";
constexpr char kPanelClass[] = "VK900SetupPanel";
constexpr char kRowClass[] = "VK900SetupLanguageRow";
constexpr char kFlagClass[] = "VK900SetupFlag";

// Sent to the main window by a language row, its flag or its radio button; wParam is the
// language number (the row's tag).
constexpr UINT kSelectLanguage = WM_APP + 1;

constexpr int kGroupBoxId = 10;
// Ids are per language; e.g. language 3 gets row 103, radio 203 and flag 303.
constexpr int kRowIdBase = 100;    // + language number
constexpr int kRadioIdBase = 200;  // + language number
constexpr int kFlagIdBase = 300;   // + language number

// Layout in panel coordinates for the initial 223 x 313 window; the final size follows from it.
constexpr int kInitialWidth = 223;
constexpr int kInitialHeight = 313;
constexpr ControlBox kGroupBox = {8, 8, 201, 226};
// Language n's row starts at 28 + (n - 1) * 40; e.g. language 5 spans 188..224, inside the group
// box that ends at 8 + 226 = 234.
constexpr int kRowLeft = 18, kRowTop = 28, kRowWidth = 181, kRowHeight = 36, kRowPitch = 40;
constexpr ControlBox kInstallButton = {8, 244, 90, 25};
constexpr ControlBox kCancelButton = {119, 244, 90, 25};

// One global shared by all window procedures, which reach the windows and the selection only
// through it.
struct App {
  Win32Services services;
  HWND main = nullptr;
  HWND background = nullptr;
  HWND panel = nullptr;
  // radios[n - 1] holds language n's radio button.
  HWND radios[kLanguageCount] = {};
  HBITMAP picture = nullptr;
  // Stays 1 until CreateMainControls applies the stored setting.
  int selected = 1;  // the only state of the main window
};
App app;

HFONT UiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

HWND Child(HWND parent, const char* cls, const char* text, DWORD style, const ControlBox& box,
           int id) {
  HWND w = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, box.left, box.top,
                           box.width, box.height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleA(nullptr), nullptr);
  // A stock font, which needs no deletion.
  SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), FALSE);
  return w;
}

// The language number that CreateMainControls stores in GWLP_USERDATA; 0 for a window given none.
int TagOf(HWND w) { return static_cast<int>(GetWindowLongPtrA(w, GWLP_USERDATA)); }

// The radios are BS_RADIOBUTTON, not automatic, so each check mark is set here: language n checks
// radios[n - 1] and clears the rest.
void SelectLanguage(int language) {
  app.selected = language;
  for (int i = 0; i < kLanguageCount; ++i) {
    SendMessageA(app.radios[i], BM_SETCHECK, i + 1 == language ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

void AddHint(HWND tooltip, HWND tool, std::string_view hint) {
  TOOLINFOA info = {};
#ifdef TTTOOLINFOA_V2_SIZE
  info.cbSize = TTTOOLINFOA_V2_SIZE;  // accepted by every common-controls version
#else
  info.cbSize = sizeof(info);
#endif
  // TTF_IDISHWND makes uId the tool's own window handle; TTF_SUBCLASS lets the tooltip see its
  // mouse messages without relaying.
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = GetParent(tool);
  info.uId = reinterpret_cast<UINT_PTR>(tool);
  // lpszText needs a writable, null-terminated char pointer, hence the std::string copy.
  std::string text(hint);
  info.lpszText = text.data();
  SendMessageA(tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
}

// ---- language rows: a raised panel holding a radio button and a flag ------------------------

LRESULT CALLBACK FlagProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT r;
      GetClientRect(w, &r);
      // Each flag window paints its own language's flag, scaled to its client area.
      DrawFlag(dc, r, TagOf(w));
      EndPaint(w, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      // A click on a flag selects its language just as the row or radio does.
      SendMessageA(app.main, kSelectLanguage, TagOf(w), 0);
      return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

LRESULT CALLBACK RowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT r;
      GetClientRect(w, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      // Outer bevel raised, inner bevel none.
      DrawEdge(dc, &r, BDR_RAISEDOUTER, BF_RECT);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      SendMessageA(app.main, kSelectLanguage, TagOf(w), 0);
      return 0;
    // The radio is a child of the row, so its BN_CLICKED arrives here and becomes a selection of
    // the row's language.
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED) SendMessageA(app.main, kSelectLanguage, TagOf(w), 0);
      return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

LRESULT CALLBACK PanelProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // The Install and Cancel buttons are children of the panel, so their commands are passed on to
  // the main window.
  if (msg == WM_COMMAND) return SendMessageA(GetParent(w), msg, wp, lp);
  return DefWindowProcA(w, msg, wp, lp);
}

void CreateMainControls(HWND main) {
  RECT client;
  GetClientRect(main, &client);
  // The panel covers the whole client area and follows it in WM_SIZE; WS_EX_CONTROLPARENT lets
  // dialog navigation reach the controls inside it.
  app.panel = CreateWindowExA(WS_EX_CONTROLPARENT, kPanelClass, "", WS_CHILD | WS_VISIBLE, 0, 0,
                              client.right, client.bottom, main, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  // One tooltip window serves every row, radio and flag.
  HWND tooltip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, main,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);

  for (const Language& language : kLanguages) {
    const int n = language.number;
    HWND row = Child(app.panel, kRowClass, "", WS_CLIPSIBLINGS,
                     {kRowLeft, kRowTop + (n - 1) * kRowPitch, kRowWidth, kRowHeight},
                     kRowIdBase + n);
    // Rows and flags store their language number for TagOf; the radio needs none, since its clicks
    // go through the row.
    SetWindowLongPtrA(row, GWLP_USERDATA, n);
    HWND radio = Child(row, "BUTTON", "", BS_RADIOBUTTON | WS_TABSTOP, {10, 10, 16, 16},
                       kRadioIdBase + n);
    HWND flag = Child(row, kFlagClass, "", 0, {40, 6, 36, 24}, kFlagIdBase + n);
    SetWindowLongPtrA(flag, GWLP_USERDATA, n);
    app.radios[n - 1] = radio;
    for (HWND tool : {row, radio, flag}) AddHint(tooltip, tool, language.hint);
  }
  // The group box is made last and sent to the bottom so that the rows lie on top of it.
  HWND group = Child(app.panel, "BUTTON", "Language", BS_GROUPBOX | WS_CLIPSIBLINGS, kGroupBox,
                     kGroupBoxId);
  SetWindowPos(group, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  HWND install = Child(app.panel, "BUTTON", "Install", BS_DEFPUSHBUTTON | WS_TABSTOP,
                       kInstallButton, IDOK);
  Child(app.panel, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, kCancelButton, IDCANCEL);

  // The stored language name, "English" by default, is turned into a number before the first
  // selection.
  const std::string stored = ReadSetting(app.services, "System", "Language", "English");
  SelectLanguage(LanguageFromSetting(stored));

  RECT window, panel;
  GetWindowRect(main, &window);
  GetClientRect(app.panel, &panel);
  // FitMainWindow gets the window's outer height and the panel's client height alongside the
  // layout boxes.
  const WindowSize size = FitMainWindow(kGroupBox, kInstallButton, kCancelButton,
                                        window.bottom - window.top, panel.bottom);
  // Centered on the screen; e.g. a 223-pixel width on a 1024-pixel screen lands at x 400.
  SetWindowPos(main, nullptr, (GetSystemMetrics(SM_CXSCREEN) - size.width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - size.height) / 2, size.width, size.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // Focus on the default push button, so Enter starts the installation.
  SetFocus(install);
}

LRESULT CALLBACK MainProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      // Set before CreateWindowExA returns; WinMain tests it to learn whether creation succeeded.
      app.main = w;
      CreateMainControls(w);
      return 0;
    case WM_SIZE:
      // WM_SIZE can arrive during creation, before the panel exists.
      if (app.panel != nullptr) MoveWindow(app.panel, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
      return 0;
    case kSelectLanguage:
      // Numbers outside 1..kLanguageCount are ignored.
      if (wp >= 1 && wp <= kLanguageCount) SelectLanguage(static_cast<int>(wp));
      return 0;
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        // An "Error" box runs its own message loop; a second "Install" must not start then.
        if (!IsWindowEnabled(w)) return 0;
        // Disabled for the whole installation, which runs inside this message, so the check above
        // sees it.
        EnableWindow(w, FALSE);
        app.services.SetWindows(w, app.background);
        Install(app.services, app.selected);
        // Setup ends once Install returns, whatever the outcome: destroying the main window posts
        // the quit message.
        DestroyWindow(w);
      } else if (LOWORD(wp) == IDCANCEL) {
        DestroyWindow(w);
      }
      return 0;
    case WM_CLOSE:
      DestroyWindow(w);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

LRESULT CALLBACK BackgroundProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      // Nonzero claims the background is erased; the full stretch in WM_PAINT covers every pixel,
      // so nothing flickers.
      return 1;
    case WM_SIZE:
      // The whole picture is stretched, so a size change must repaint all of it, not only the
      // newly exposed area.
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT r;
      GetClientRect(w, &r);
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(source, app.picture);
      // HALFTONE gives smoother scaling and requires the brush origin to be reset after it is
      // chosen.
      SetStretchBltMode(dc, HALFTONE);
      SetBrushOrgEx(dc, 0, 0, nullptr);
      StretchBlt(dc, 0, 0, r.right, r.bottom, source, 0, 0, kBackgroundWidth, kBackgroundHeight,
                 SRCCOPY);
      SelectObject(source, old);
      DeleteDC(source);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_CLOSE:
      // Closing the picture ends Setup like "Cancel".
      if (app.main != nullptr) DestroyWindow(app.main);
      return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

void Register(const char* name, WNDPROC proc, HBRUSH brush, HCURSOR cursor) {
  WNDCLASSA cls = {};
  // CS_HREDRAW and CS_VREDRAW repaint the whole window on resize, which the rows and flags rely on
  // since they scale to their client area.
  cls.style = CS_HREDRAW | CS_VREDRAW;
  cls.lpfnWndProc = proc;
  cls.hInstance = GetModuleHandleA(nullptr);
  cls.hCursor = cursor;
  cls.hbrBackground = brush;
  cls.lpszClassName = name;
  RegisterClassA(&cls);
}

}  // namespace
}  // namespace setup

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace setup;
  // COM stays initialized for the whole run and is released after the loop.
  CoInitialize(nullptr);
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  // The tooltip class must be loaded before any window uses it.
  InitCommonControlsEx(&controls);

  HCURSOR arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  Register(kMainClass, MainProc, face, arrow);
  Register(kBackgroundClass, BackgroundProc, nullptr, arrow);
  Register(kPanelClass, PanelProc, face, arrow);
  Register(kRowClass, RowProc, face, arrow);
  Register(kFlagClass, FlagProc, nullptr, LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_HAND)));
  // Made once and stretched over the background on every paint.
  app.picture = CreateBackgroundPicture();

  const std::string caption(kCaption);
  // The main window comes first: it is the application's window and ends Setup when it closes.
  // A caption without system menu carries no border icons.
  CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kMainClass, caption.c_str(),
                  WS_OVERLAPPED | WS_CAPTION, CW_USEDEFAULT, CW_USEDEFAULT, kInitialWidth,
                  kInitialHeight, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  // app.main is set only inside WM_CREATE, so null here means the main window was not created.
  if (app.main == nullptr) return 1;
  // Its normal size is the work area too, so it covers the screen even where no window
  // manager carries out the maximization.
  RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // If the work-area query fails, the screen size set above stays.
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  app.background = CreateWindowExA(
      0, kBackgroundClass, caption.c_str(),
      WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MAXIMIZEBOX | WS_THICKFRAME, work.left,
      work.top, work.right - work.left, work.bottom - work.top, nullptr, nullptr,
      GetModuleHandleA(nullptr), nullptr);
  if (app.background != nullptr) {
    ShowWindow(app.background, SW_SHOWMAXIMIZED);
    UpdateWindow(app.background);
    // Owned by the picture, the main window always stays in front of it.
    SetWindowLongPtrA(app.main, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(app.background));
  }
  // The background may be null here if its creation failed.
  app.services.SetWindows(app.main, app.background);
  ShowWindow(app.main, SW_SHOW);
  SetForegroundWindow(app.main);

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // IsDialogMessageA gives the main window Tab, arrow and Enter handling; the IsWindow test
    // stops it once that window is destroyed while messages remain queued.
    if (IsWindow(app.main) && IsDialogMessageA(app.main, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // The picture is deleted only after the window that paints it is gone.
  if (app.background != nullptr) DestroyWindow(app.background);
  if (app.picture != nullptr) DeleteObject(app.picture);
  CoUninitialize();
  return 0;
}
