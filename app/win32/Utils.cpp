// SPDX-License-Identifier: GPL-3.0-or-later
// Environment services on Windows: the module file name, the version
// resource, the shell's "open" and file-type icons, and HTML Help.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/Utils.h"

namespace salvora {

namespace {

// HTML Help commands, as the runtime numbers them.
constexpr UINT kHhDisplayToc = 0x0001;
constexpr UINT kHhCloseAll = 0x0012;

using THtmlHelpA = HWND(WINAPI*)(HWND, LPCSTR, UINT, DWORD_PTR);

// HelpStartup leaves this and g_HtmlHelp both set or both null, and HelpShutdown clears them
// together, so a test of either one tells whether help is available.
HMODULE g_HelpLibrary = nullptr;    // "HHCTRL.OCX" while loaded
THtmlHelpA g_HtmlHelp = nullptr;    // its "HtmlHelpA"
HWND g_HelpOwner = nullptr;

/// One entry of the string table "040904E4"; empty when missing.
std::string QueryVersionString(const std::vector<char>& block, const char* name) {
  const std::string path = std::string("\\StringFileInfo\\040904E4\\") + name;
  void* value = nullptr;
  UINT length = 0;
  // On success `value` points into `block` itself, so the text is copied out below, before the
  // block goes away.
  if (!::VerQueryValueA(block.data(), path.c_str(), &value, &length) || value == nullptr || length == 0) return {};
  const char* text = static_cast<const char*>(value);
  std::string result(text, length);
  // The reported length can include the closing zero, which std::string would keep as a character:
  // "1.2" with length 4 is cut back to 3.
  const std::size_t zero = result.find('\0');
  if (zero != std::string::npos) result.resize(zero);
  return result;
}

}  // namespace

std::string GetExePath() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    // A name that does not fit is cut and the buffer size is returned, so only a result below that
    // size is a whole path. The buffer doubles from 260 up to 33280 bytes, and a name that fills
    // even that gives an empty string.
    const DWORD got = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) return {};
    if (got < buffer.size()) return std::string(buffer.data(), got);
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);  // the name was cut: try a larger buffer
  }
}

std::string GetExeDir() {
  std::string folder = DirectoryOf(GetExePath(), true);
  // Overwrites the last character instead of appending one, so a folder that ends in another
  // separator, such as "C:/", keeps its length. An empty folder stays empty.
  if (!folder.empty() && folder.back() != '\\') folder.back() = '\\';
  return folder;
}

std::string GetExeBaseName() { return BaseNameOf(GetExePath(), true); }

void ReadVersionInfo() {
  const std::string path = GetExePath();
  if (path.empty()) return;
  DWORD handle = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &handle);
  // Each early return leaves the version globals as they were. Once the block is read all four are
  // set, a missing entry as an empty string.
  if (size == 0) return;
  std::vector<char> block(size);
  if (!::GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return;
  TVersionStrings strings;
  strings.FileDescription = QueryVersionString(block, "FileDescription");
  strings.FileVersion = QueryVersionString(block, "FileVersion");
  strings.ProductName = QueryVersionString(block, "ProductName");
  strings.ProductVersion = QueryVersionString(block, "ProductVersion");
  SetVersionGlobals(strings);
}

bool ExecuteFile(const std::string& fileName, const std::string& parameters) {
  const HINSTANCE result =
      ::ShellExecuteA(nullptr, "open", fileName.c_str(), parameters.c_str(), nullptr, SW_SHOWMAXIMIZED);
  // The result is not a real module handle: ShellExecute reports success as a value above 32, and
  // values up to 32 are error codes.
  if (reinterpret_cast<INT_PTR>(result) > 32) return true;
  ShowMessageBox(TMessageBox{ExecuteFileErrorText(fileName), "Error", TMessageIcon::Error});
  return false;
}

const char* FolderSeparator() noexcept { return "\\"; }

bool OpenFolder(const std::string& folder) {
  const DWORD attributes = ::GetFileAttributesA(folder.c_str());
  // The failure value has every bit set, the directory bit included, so it needs its own test: the
  // bit alone would take a missing path for a folder.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ShowMessageBox(TMessageBox{MissingFolderText(folder), "Error", TMessageIcon::Error});
    return false;
  }
  return ExecuteFile("explorer.exe", ExplorerParameters(folder));
}

// Applies to the whole process: a critical error, such as a drive with no disk in it, goes back to
// the failing call instead of opening a system dialog.
void FailCriticalErrorsQuietly() noexcept { ::SetErrorMode(SEM_FAILCRITICALERRORS); }

TFileTypeIcon GetFileTypeIcon(const std::string& fileName, bool small) {
  SHFILEINFOA info{};
  // With SHGFI_USEFILEATTRIBUTES the shell goes by the name and the attributes passed in, so the
  // file need not exist.
  UINT flags = SHGFI_ICON | SHGFI_USEFILEATTRIBUTES;
  if (small) flags |= SHGFI_SMALLICON;
  TFileTypeIcon icon;
  if (::SHGetFileInfoA(fileName.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info, flags) != 0) {
    // The icon handle belongs to whoever receives it, who has to release it with DestroyIcon. When
    // the shell call fails, Handle keeps its default.
    icon.Handle = reinterpret_cast<std::uintptr_t>(info.hIcon);
  }
  return icon;
}

std::string DefaultHelpFileName() { return "Salvora.chm"; }

bool HelpStartup() {
  g_HelpLibrary = ::LoadLibraryA("HHCTRL.OCX");
  if (g_HelpLibrary != nullptr) {
    g_HtmlHelp = reinterpret_cast<THtmlHelpA>(reinterpret_cast<void*>(::GetProcAddress(g_HelpLibrary, "HtmlHelpA")));
  }
  if (g_HtmlHelp != nullptr) return true;
  // The library can load and still lack the function. It is released here, so that a failed start
  // leaves nothing for HelpShutdown to undo.
  if (g_HelpLibrary != nullptr) ::FreeLibrary(g_HelpLibrary);
  g_HelpLibrary = nullptr;
  ShowMessageBox(TMessageBox{
      "Unable to view HTML help (*.chm). Update windows help system. Get new \"HHCTRL.OCX\" library.", "Warning!",
      TMessageIcon::Warning});
  return false;
}

void HelpShutdown() noexcept {
  if (g_HelpLibrary == nullptr) return;
  // Help windows run code inside the library, so they are told to close before it is unloaded.
  if (g_HtmlHelp != nullptr) g_HtmlHelp(nullptr, nullptr, kHhCloseAll, 0);
  ::Sleep(100);
  ::FreeLibrary(g_HelpLibrary);
  g_HelpLibrary = nullptr;
  g_HtmlHelp = nullptr;
}

void SetHelpOwnerWindow(std::uintptr_t window) noexcept { g_HelpOwner = reinterpret_cast<HWND>(window); }

void ShowHelpContents() {
  if (g_HtmlHelp == nullptr) return;
  const std::string file = HelpFile();
  const DWORD attributes = ::GetFileAttributesA(file.c_str());
  if (file.empty() || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
  // A missing help file has already returned without a message; only a viewer that opens no window
  // for an existing file is reported.
  if (g_HtmlHelp(g_HelpOwner, file.c_str(), kHhDisplayToc, 0) == nullptr) {
    ShowMessageBox(TMessageBox{ExecuteFileErrorText(file), "Error", TMessageIcon::Error});
  }
}

}  // namespace salvora
