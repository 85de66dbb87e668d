// SPDX-License-Identifier: GPL-3.0-or-later
// salvora-win-probe: finds a window of the native wizard by its caption and a
// control by its name (through the form tables), and reads or presses it from
// outside the program. Used by tools/test-windows and tools/screenshots under
// Wine; not installed.
//
//   salvora-win-probe CAPTION wait [SECONDS]          the window exists and is visible
//   salvora-win-probe CAPTION gone [SECONDS]          the window no longer exists
//   salvora-win-probe CAPTION text NAME               the control's text (WM_GETTEXT)
//   salvora-win-probe CAPTION waittext NAME TEXT [SECONDS]
//   salvora-win-probe CAPTION settext NAME TEXT
//   salvora-win-probe CAPTION state NAME              "enabled visible checked", each 0 or 1
//   salvora-win-probe CAPTION click NAME              a push button, check box or link, as a click does
//   salvora-win-probe CAPTION key NAME VK             a key press (virtual-key code) to the control
//   salvora-win-probe CAPTION focus NAME              the keyboard focus to the control
//   salvora-win-probe CAPTION rect NAME               screen rectangle: left top width height
//   salvora-win-probe CAPTION row NAME INDEX          screen point of a list's or tree's row INDEX: x y
//   salvora-win-probe CAPTION box NAME INDEX [LEVEL]  screen point of the box of a tree's row INDEX at LEVEL (0: top)
//   salvora-win-probe CAPTION focused NAME            a list's focused row and whether it is selected: INDEX 0|1 (-1 0: none)
//   salvora-win-probe CAPTION tip [SECONDS]           the text of the window's tool tip once one is shown
//   salvora-win-probe CAPTION cell NAME ROW COLUMN    the text of a list's row and column (from 0)
//   salvora-win-probe CAPTION close                   the close box
//   salvora-win-probe CAPTION boxtext                 the text of a message box of that caption
//   salvora-win-probe CAPTION answer ID               presses a message box's button (1 OK, 6 Yes, 7 No)
//
// The form is the one whose caption or window name is CAPTION; any other
// caption (the wizard's "Salvora v. 1.1") is the wizard window.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "ui/win32/Layout.h"

namespace {

using namespace salvora::winui;

std::wstring Widen(const std::string& text) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
  wide.resize(wide.size() - 1);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), size, nullptr, nullptr);
  narrow.resize(narrow.size() - 1);
  return narrow;
}

/// The program's own window of that caption, else any window of it (the shell's folder browser).
HWND FindTopLevel(const std::string& caption) {
  HWND window = ::FindWindowW(L"SalvoraForm", Widen(caption).c_str());
  return window != nullptr ? window : ::FindWindowW(nullptr, Widen(caption).c_str());
}

std::string TextOf(HWND control) {
  // The text may grow between the two messages (a run's counters change
  // every tenth of a second): room for more than the length said, and the
  // text taken again when it filled the room.
  for (LRESULT room = ::SendMessageW(control, WM_GETTEXTLENGTH, 0, 0) + 64;; room *= 2) {
    std::wstring text(static_cast<std::size_t>(room) + 1, L'\0');
    const auto got = ::SendMessageW(control, WM_GETTEXT, static_cast<WPARAM>(room + 1),
                                    reinterpret_cast<LPARAM>(text.data()));
    if (got < room) {
      text.resize(static_cast<std::size_t>(got));
      return Narrow(text);
    }
  }
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "salvora-win-probe: %s\n", what.c_str());
  return 1;
}

/// Waits up to `seconds` for `ready`, polling every 50 ms.
template <typename F>
bool WaitFor(double seconds, F ready) {
  const DWORD until = ::GetTickCount() + static_cast<DWORD>(seconds * 1000);
  for (;;) {
    if (ready()) return true;
    if (static_cast<LONG>(::GetTickCount() - until) > 0) return false;
    ::Sleep(50);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Fail("usage: salvora-win-probe CAPTION COMMAND [NAME] [ARGUMENTS]");
  const std::string caption = argv[1];
  const std::string command = argv[2];
  const TFormSpec* found = FindForm(caption);
  const TFormSpec& form = found != nullptr ? *found : MainFormSpec();
  const std::vector<std::string> rest(argv + 3, argv + argc);
  const auto seconds = [&](std::size_t at, double fallback) {
    return rest.size() > at ? std::atof(rest[at].c_str()) : fallback;
  };

  if (command == "wait") {
    const bool shown = WaitFor(seconds(0, 30), [&] {
      HWND window = FindTopLevel(caption);
      return window != nullptr && ::IsWindowVisible(window);
    });
    return shown ? 0 : Fail("no window \"" + caption + "\"");
  }
  if (command == "gone") {
    return WaitFor(seconds(0, 30), [&] { return FindTopLevel(caption) == nullptr; })
               ? 0
               : Fail("the window \"" + caption + "\" is still there");
  }
  HWND window = FindTopLevel(caption);
  if (window == nullptr) return Fail("no window \"" + caption + "\"");
  if (command == "close") {
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
  }
  if (command == "tip") {
    // A shown tip of the window's process: a top-level window of the tips class.
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    struct TSearch {
      DWORD Process;
      std::string Text;
    } search{process, {}};
    const bool shown = WaitFor(seconds(0, 10), [&] {
      ::EnumWindows(
          [](HWND candidate, LPARAM data) -> BOOL {
            auto& sought = *reinterpret_cast<TSearch*>(data);
            wchar_t name[64] = {};
            DWORD owner = 0;
            ::GetWindowThreadProcessId(candidate, &owner);
            if (owner != sought.Process || !::IsWindowVisible(candidate) ||
                ::GetClassNameW(candidate, name, 64) == 0 || lstrcmpiW(name, TOOLTIPS_CLASSW) != 0) {
              return TRUE;
            }
            sought.Text = TextOf(candidate);
            return sought.Text.empty() ? TRUE : FALSE;
          },
          reinterpret_cast<LPARAM>(&search));
      return !search.Text.empty();
    });
    if (!shown) return Fail("no tool tip of \"" + caption + "\" is shown");
    std::printf("%s\n", search.Text.c_str());
    return 0;
  }
  if (command == "boxtext") {
    // A message box shows its text in the static control 0xFFFF.
    HWND text = ::GetDlgItem(window, 0xFFFF);
    if (text == nullptr) return Fail("\"" + caption + "\" is no message box");
    std::printf("%s\n", TextOf(text).c_str());
    return 0;
  }
  if (command == "answer") {
    if (rest.empty()) return Fail("answer needs a button id");
    const int id = std::atoi(rest[0].c_str());
    HWND button = ::GetDlgItem(window, id);
    if (button == nullptr) return Fail("\"" + caption + "\" has no button " + rest[0]);
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return 0;
  }
  if (rest.empty()) return Fail("no control named");
  const TControlSpec* control = FindControl(form, rest[0]);
  if (control == nullptr) return Fail(std::string(form.Name) + " has no control " + rest[0]);
  HWND item = ::GetDlgItem(window, control->Id);
  if (item == nullptr) return Fail("the window holds no " + rest[0]);

  if (command == "text") {
    std::printf("%s\n", TextOf(item).c_str());
    return 0;
  }
  if (command == "waittext") {
    if (rest.size() < 2) return Fail("waittext needs a text");
    return WaitFor(seconds(2, 60), [&] { return TextOf(item) == rest[1]; })
               ? 0
               : Fail(rest[0] + " reads \"" + TextOf(item) + "\", not \"" + rest[1] + "\"");
  }
  if (command == "settext") {
    if (rest.size() < 2) return Fail("settext needs a text");
    const std::wstring text = Widen(rest[1]);
    ::SendMessageW(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    return 0;
  }
  if (command == "state") {
    std::printf("%d %d %d\n", ::IsWindowEnabled(item) ? 1 : 0, ::IsWindowVisible(item) ? 1 : 0,
                ::SendMessageW(item, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
    return 0;
  }
  if (command == "click") {
    if (!::IsWindowEnabled(item) || !::IsWindowVisible(item)) return Fail(rest[0] + " cannot be clicked now");
    if (control->Kind == TControlKind::CheckBox) {
      // The box turns, then tells its window, as a click does.
      const bool checked = ::SendMessageW(item, BM_GETCHECK, 0, 0) == BST_CHECKED;
      ::SendMessageW(item, BM_SETCHECK, checked ? BST_UNCHECKED : BST_CHECKED, 0);
    }
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(control->Id, BN_CLICKED), reinterpret_cast<LPARAM>(item));
    return 0;
  }
  if (command == "focus") {
    // The focus belongs to the window's thread: its input state is joined for the call.
    const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
    ::AttachThreadInput(::GetCurrentThreadId(), thread, TRUE);
    ::SetForegroundWindow(window);
    ::SetFocus(item);
    ::AttachThreadInput(::GetCurrentThreadId(), thread, FALSE);
    return 0;
  }
  if (command == "key") {
    if (rest.size() < 2) return Fail("key needs a virtual-key code");
    const auto key = static_cast<WPARAM>(std::strtoul(rest[1].c_str(), nullptr, 0));
    ::PostMessageW(item, WM_KEYDOWN, key, 1);
    ::PostMessageW(item, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001U));
    return 0;
  }
  if (command == "focused") {
    const auto row = static_cast<int>(::SendMessageW(item, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    const bool selected = row >= 0 && (::SendMessageW(item, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) &
                                       LVIS_SELECTED) != 0;
    std::printf("%d %d\n", row, selected ? 1 : 0);
    return 0;
  }
  RECT rect{};
  ::GetWindowRect(item, &rect);
  if (command == "rect") {
    std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return 0;
  }
  if (command == "box") {
    if (rest.size() < 2) return Fail("box needs an index");
    const int row = std::atoi(rest[1].c_str());
    const int level = rest.size() > 2 ? std::atoi(rest[2].c_str()) : 0;
    POINT origin{0, 0};
    ::ClientToScreen(item, &origin);
    const auto height = static_cast<int>(::SendMessageW(item, TVM_GETITEMHEIGHT, 0, 0));
    const auto indent = static_cast<int>(::SendMessageW(item, TVM_GETINDENT, 0, 0));
    if (height <= 0) return Fail("no rows in " + rest[0]);
    // The state image is the first thing of a row, 16 pixels wide, after the indent of its level.
    std::printf("%ld %ld\n", origin.x + level * indent + 8, origin.y + height * row + height / 2);
    return 0;
  }
  if (command == "cell") {
    if (rest.size() < 3) return Fail("cell needs a row and a column");
    // The list lives in another process: its item record and text buffer go there.
    DWORD process = 0;
    ::GetWindowThreadProcessId(item, &process);
    HANDLE target = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
    if (target == nullptr) return Fail("cannot reach the program of " + rest[0]);
    constexpr int kChars = 512;
    auto* remote = static_cast<char*>(
        ::VirtualAllocEx(target, nullptr, sizeof(LVITEMW) + kChars * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
    if (remote == nullptr) {
      ::CloseHandle(target);
      return Fail("cannot reach the program of " + rest[0]);
    }
    LVITEMW record{};
    record.iSubItem = std::atoi(rest[2].c_str());
    record.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));
    record.cchTextMax = kChars;
    std::wstring text(kChars, L'\0');
    const bool read =
        ::WriteProcessMemory(target, remote, &record, sizeof record, nullptr) &&
        ::SendMessageW(item, LVM_GETITEMTEXTW, static_cast<WPARAM>(std::atoi(rest[1].c_str())),
                       reinterpret_cast<LPARAM>(remote)) >= 0 &&
        ::ReadProcessMemory(target, remote + sizeof(LVITEMW), text.data(), kChars * sizeof(wchar_t), nullptr);
    ::VirtualFreeEx(target, remote, 0, MEM_RELEASE);
    ::CloseHandle(target);
    if (!read) return Fail("cannot read row " + rest[1] + " of " + rest[0]);
    text.resize(std::wcslen(text.c_str()));
    std::printf("%s\n", Narrow(text).c_str());
    return 0;
  }
  if (command == "row") {
    if (rest.size() < 2) return Fail("row needs an index");
    const int row = std::atoi(rest[1].c_str());
    RECT client{};
    ::GetClientRect(item, &client);
    POINT origin{0, 0};
    ::ClientToScreen(item, &origin);
    int top = origin.y;
    int height = 0;
    if (control->Kind == TControlKind::ListView) {
      // Rows begin below the header; a page holds a whole number of them.
      HWND header = reinterpret_cast<HWND>(::SendMessageW(item, LVM_GETHEADER, 0, 0));
      RECT headerRect{};
      if (header != nullptr) ::GetWindowRect(header, &headerRect);
      top = header != nullptr ? headerRect.bottom : origin.y;
      const auto perPage = static_cast<int>(::SendMessageW(item, LVM_GETCOUNTPERPAGE, 0, 0));
      height = perPage > 0 ? (origin.y + client.bottom - top) / perPage : 0;
    } else {
      height = static_cast<int>(::SendMessageW(item, TVM_GETITEMHEIGHT, 0, 0));
    }
    if (height <= 0) return Fail("no rows in " + rest[0]);
    std::printf("%ld %d\n", origin.x + 48, top + height * row + height / 2);
    return 0;
  }
  return Fail("unknown command " + command);
}
