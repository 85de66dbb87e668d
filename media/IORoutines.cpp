// SPDX-License-Identifier: GPL-3.0-or-later
// Raw sectors of logical drives, named by drive number.

#include "media/IORoutines.h"

#include <utility>

namespace salvora {

namespace {

// The program's access: set by the start-up hook, released by the shut-down hook.
std::unique_ptr<TDriveAccess> g_Access;

// Number 1 is the first drive and 26 the last; 0 is refused. Checked before a drive number is
// handed to the access object.
bool IsDriveNumber(std::uint8_t drive) noexcept { return drive >= 1 && drive <= 26; }

}  // namespace

void IORoutinesStartup(std::unique_ptr<TDriveAccess> access) {
  // The old access closes its devices before a new one is created, so a repeated start-up never
  // has both holding devices.
  IORoutinesShutdown();
  if (access == nullptr) {
    std::string error;
    // If this yields null, g_Access stays empty, and reads and geometry queries return false.
    access = NewPlatformDriveAccess({}, error);
  }
  g_Access = std::move(access);
}

void IORoutinesShutdown() {
  if (g_Access == nullptr) return;
  // Devices are closed while the access object still exists; reset then destroys it.
  g_Access->CloseDevices();
  g_Access.reset();
}

// A borrowed pointer: g_Access keeps ownership, and the next start-up or shut-down leaves it
// dangling, so fetch it anew rather than store it.
TDriveAccess* DriveAccess() noexcept { return g_Access.get(); }

bool ReadSectors(std::uint8_t drive, std::uint64_t first, std::uint32_t count, std::uint8_t* buffer,
                 std::size_t bufferBytes) {
  if (g_Access == nullptr || !IsDriveNumber(drive)) return false;
  return g_Access->ReadSectors(drive, first, count, buffer, bufferBytes);
}

bool GetDriveGeometry(std::uint8_t drive, TDriveGeometry& geometry) {
  if (g_Access == nullptr || !IsDriveNumber(drive)) return false;
  return g_Access->GetDriveGeometry(drive, geometry);
}

std::string SystemMessageLine(int code, std::string_view message) {
  if (code == 0) return "the system gave no reason";
  const auto trailing = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!message.empty() && trailing(message.back())) message.remove_suffix(1);
  // Removes one full stop only, then trims again for blanks that stood before it. "Not ready
  // .\r\n" becomes "Not ready", while "Wait..." keeps two stops.
  if (!message.empty() && message.back() == '.') message.remove_suffix(1);
  while (!message.empty() && trailing(message.back())) message.remove_suffix(1);
  if (message.empty()) return "error " + std::to_string(code);
  return std::string(message);
}

std::optional<TDriveMapping> ParseDriveMapping(const std::string& text, std::string& error) {
  // Splits at the first equals sign, so the path itself may contain more of them.
  const std::string::size_type equals = text.find('=');
  if (equals == std::string::npos) {
    error = "\"" + text + "\" is not LETTER=PATH";
    return std::nullopt;
  }
  std::string letterText = text.substr(0, equals);
  // Accepts "E:=disk.img" as well as "E=disk.img".
  if (letterText.size() == 2 && letterText[1] == ':') letterText.pop_back();
  // Text that is empty or longer than one character becomes '\0' and shares the error below with a
  // refused letter.
  const char letter = letterText.size() == 1 ? DriveLetterOf(DriveNumberOf(letterText[0])) : '\0';
  if (letter == '\0') {
    error = "\"" + text + "\": the drive letter must be one of A to Z";
    return std::nullopt;
  }
  TDriveMapping mapping;
  mapping.Letter = letter;
  mapping.Path = text.substr(equals + 1);
  if (mapping.Path.empty()) {
    error = "\"" + text + "\" names no path";
    return std::nullopt;
  }
  return mapping;
}

char DriveLetterOfText(const std::string& text) noexcept {
  if (text.size() != 2 || text[1] != ':') return '\0';
  return DriveLetterOf(DriveNumberOf(text[0]));
}

char FirstFreeLetter(const std::vector<TDriveMapping>& mappings) noexcept {
  // A and B are never offered. Letters are compared exactly, so mappings must hold upper case;
  // '\0' means all of C to Z are taken.
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    bool taken = false;
    for (const TDriveMapping& mapping : mappings) taken = taken || mapping.Letter == letter;
    if (!taken) return letter;
  }
  return '\0';
}

bool TDriveSectorSource::ReadSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* dest,
                                     std::size_t destBytes) {
  // The qualifier is needed: inside the class the plain name finds this member, not the free
  // function.
  return salvora::ReadSectors(m_Drive, first, count, dest, destBytes);
}

bool TDriveSectorSource::GetDriveGeometry(TDriveGeometry& geometry) {
  if (salvora::GetDriveGeometry(m_Drive, geometry)) return true;
  geometry.TotalSectors = 0;  // a failed query never offers sectors to read
  return false;
}

bool TDriveSectorSource::HoldsFolder(const std::string& folder) const {
  const TDriveAccess* access = DriveAccess();
  return access != nullptr && IsDriveNumber(m_Drive) && access->HoldsFolder(m_Drive, folder);
}

int TDriveSectorSource::LastErrorCode() const {
  const TDriveAccess* access = DriveAccess();
  // With no access the code is 0, which SystemMessageLine turns into "the system gave no reason".
  return access != nullptr ? access->LastErrorCode() : 0;
}

}  // namespace salvora
