// SPDX-License-Identifier: GPL-3.0-or-later
// Environment services shared by the program's parts: where the executable
// lives and what it is called, its version strings, opening documents,
// folders, web pages and programs, file-type icons, the help, and a substring
// search. Nothing here shows a window itself: messages go to the installed
// message-box handler (the user interface installs one).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace salvora {

// Messages for the user.

enum class TMessageIcon { Error, Warning, Information };

/// A modal message box with a single OK button and no owner window.
struct TMessageBox {
  std::string Text;
  std::string Caption;
  TMessageIcon Icon = TMessageIcon::Error;
};

/// Shows a message box; installed by the user interface. Without one,
/// messages are dropped.
using TMessageBoxHandler = std::function<void(const TMessageBox&)>;
/// Installs `handler` (empty: none) and returns the one it replaces.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);
/// Passes `message` to the installed handler, if any. Never throws.
void ShowMessageBox(const TMessageBox& message) noexcept;

// The executable.

/// The full path of the running executable as the system reports it; empty
/// when it cannot be found out.
[[nodiscard]] std::string GetExePath();
/// The folder of GetExePath() with a trailing separator ("\" on Windows, "/"
/// elsewhere); empty when the path is unknown.
[[nodiscard]] std::string GetExeDir();
/// The executable's file name without its extension (from its last "." on).
[[nodiscard]] std::string GetExeBaseName();

/// The folder part of `path` up to and including its last separator ("/", and
/// "\" too when `backslashIsSeparator`); empty when it has none.
[[nodiscard]] std::string DirectoryOf(std::string_view path, bool backslashIsSeparator);
/// The file name of `path` minus its extension: "my.tool.exe" gives
/// "my.tool", "tool" gives "tool".
[[nodiscard]] std::string BaseNameOf(std::string_view path, bool backslashIsSeparator);

// Substring search; positions count from 1, and 0 means none.

/// The position of the first occurrence of `sub` in `s` that begins at or
/// after `start`; 0 when there is none, when either text is empty or when
/// `start` is below 1. Byte by byte, case-sensitive.
[[nodiscard]] int PosFrom(std::string_view sub, std::string_view s, int start) noexcept;
/// The position of the `n`-th occurrence of `sub` in `s` (overlapping ones
/// count); 0 when there are fewer. An `n` of 1 or less gives the first.
[[nodiscard]] int PosNth(std::string_view s, std::string_view sub, int n) noexcept;

// Version strings, filled once at start-up by ReadVersionInfo(); empty when
// the executable carries none.

extern std::string FileDescription;
extern std::string FileVersion;
extern std::string ProductName;
extern std::string ProductVersion;
extern std::string BuildNumber;  // FileVersion after its third "."

/// The text of `fileVersion` after its third "."; the whole text when it has
/// fewer dots. "1.1.0.55" gives "55".
[[nodiscard]] std::string BuildNumberOf(std::string_view fileVersion);

/// The version block's string table "040904E4": its entries by name.
struct TVersionStrings {
  std::string FileDescription;
  std::string FileVersion;
  std::string ProductName;
  std::string ProductVersion;
};
/// Sets the version globals from `strings`, BuildNumber derived from FileVersion.
void SetVersionGlobals(const TVersionStrings& strings);
/// Fills the version globals from the executable's version block (on Windows
/// its version resource; elsewhere the strings built into the program).
void ReadVersionInfo();
/// Empties the version globals (a shut-down step).
void ReleaseVersionInfo() noexcept;
/// The main window's caption: ProductName, " v. ", ProductVersion ("Salvora v. 1.1").
[[nodiscard]] std::string VersionCaption();
/// The About box's version line: ProductVersion, " (Build: ", BuildNumber, ")".
[[nodiscard]] std::string VersionWithBuild();

// Opening things.

/// "Unable to execute external program \"<fileName>\"."
[[nodiscard]] std::string ExecuteFileErrorText(std::string_view fileName);

/// Asks the system to open `fileName` (a program, document, folder or web
/// address), handing it `parameters`. True on success. On failure shows the
/// message box ExecuteFileErrorText(fileName), caption "Error", error icon,
/// and returns false.
///
/// On Windows this is the shell's "open" verb, maximized. Elsewhere, with
/// empty `parameters`, the desktop's opener (OpenerProgram(), "xdg-open") is
/// run with `fileName` as its one argument, and success is its exit status 0
/// (or its still running after a few seconds); with parameters, `fileName`
/// itself is run as a program with `parameters` split into arguments as a
/// Windows command line is (blanks separate, double quotes group). Programs
/// are started from an argument vector, never through a shell.
bool ExecuteFile(const std::string& fileName, const std::string& parameters = std::string());

/// The separator between a folder and a file name: "\\" on Windows, "/" elsewhere.
[[nodiscard]] const char* FolderSeparator() noexcept;

/// Opens `folder` in the desktop's file manager through ExecuteFile: on
/// Windows "explorer.exe" with the folder between double quotes (so that a
/// name with blanks or commas opens that folder), elsewhere the opener with
/// the folder. False, after ExecuteFile's error box, when that fails; false
/// after the box MissingFolderText(folder), caption "Error", when there is no
/// such folder (the file manager would open another one, or none).
bool OpenFolder(const std::string& folder);
/// "The folder \"<folder>\" does not exist."
[[nodiscard]] std::string MissingFolderText(std::string_view folder);
/// What OpenFolder hands "explorer.exe" on Windows: the folder between double
/// quotes, one argument however many blanks and commas its name holds.
[[nodiscard]] std::string ExplorerParameters(const std::string& folder);

/// Keeps the system from showing its own error boxes when a drive without a
/// medium is probed (Windows: SEM_FAILCRITICALERRORS for the process);
/// nothing to do elsewhere.
void FailCriticalErrorsQuietly() noexcept;

/// The desktop's opener used by ExecuteFile where there is no shell "open";
/// looked up on PATH when it holds no "/". Not used on Windows.
[[nodiscard]] std::string OpenerProgram();
/// Replaces the opener (tests, or a desktop with another one); returns the old one.
std::string SetOpenerProgram(std::string program);

/// `parameters` cut into arguments as a Windows command line is: blanks
/// separate, double quotes group and are removed, \" is a quote, and
/// backslashes before a quote pair up.
[[nodiscard]] std::vector<std::string> SplitParameters(std::string_view parameters);

// File-type icons.

/// The icon the system shows for files named like `fileName` (a name or a
/// pattern such as "*.jpg"; the file need not exist).
struct TFileTypeIcon {
  /// Windows: the icon handle (HICON), owned by the caller (DestroyIcon); 0
  /// when the shell has none. 0 elsewhere.
  std::uintptr_t Handle = 0;
  /// Elsewhere: the freedesktop icon name of the file type ("image-jpeg") and
  /// the generic one of its kind ("image-x-generic") for themes without it.
  /// Empty on Windows.
  std::string Name;
  std::string GenericName;
};
/// The small icon when `small` is true, else the large one.
[[nodiscard]] TFileTypeIcon GetFileTypeIcon(const std::string& fileName, bool small);

/// The MIME type of a file name by its extension (case ignored), from a
/// table of the kinds of files the catalogue recovers; "" when unknown.
[[nodiscard]] std::string MimeTypeOfFileName(std::string_view fileName);
/// The icon names for `mimeType` ("image/jpeg" gives "image-jpeg" and
/// "image-x-generic"); an empty type gives "text-x-generic" for both.
[[nodiscard]] TFileTypeIcon IconOfMimeType(std::string_view mimeType);

// Help.

/// The help file's name; the entry sets it, the main window makes it absolute
/// by putting GetExeDir() in front ("Salvora.chm" on Windows; elsewhere the
/// contents page of the HTML help, "help/index.html").
[[nodiscard]] std::string HelpFile();
void SetHelpFile(std::string path);
/// The help file name the entry sets on this platform.
[[nodiscard]] std::string DefaultHelpFileName();

/// Start-up hook of the help support. On Windows it loads "HHCTRL.OCX" and its
/// entry point "HtmlHelpA"; when either is missing it shows the warning
/// "Unable to view HTML help (*.chm). Update windows help system. Get new
/// \"HHCTRL.OCX\" library." and returns false (help then does nothing).
/// Elsewhere there is nothing to load: true.
bool HelpStartup();
/// Shut-down hook: closes every help window and unloads the runtime. Never throws.
void HelpShutdown() noexcept;
/// The window that owns help windows (Windows: the HWND of the main window).
void SetHelpOwnerWindow(std::uintptr_t window) noexcept;
/// Elsewhere than Windows: `file` when it exists or lies outside GetExeDir();
/// else the same name under "<exe dir>/../share/salvora/" when that exists (the
/// help of an installed program), else `file`.
[[nodiscard]] std::string InstalledHelpFile(const std::string& file);
/// Opens the help's table of contents (elsewhere than Windows, InstalledHelpFile(HelpFile())). Does nothing when the help file does
/// not exist or the help runtime is not loaded. When the help file cannot be
/// shown (no application opens it; the runtime shows no window), the box
/// ExecuteFileErrorText(help file), caption "Error".
void ShowHelpContents();

}  // namespace salvora
