// SPDX-License-Identifier: GPL-3.0-or-later
// The drive survey: the facts of one drive and the rows of the drive list.
#include "media/FileUtils.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>

#include "media/IORoutines.h"

namespace salvora {

namespace {

// The longest label the system's label buffer holds.
constexpr std::size_t kMaxLabelLength = 261;

// The cast keeps bytes above 0x7F from reaching toupper as negative values, for which its
// behaviour is undefined.
char Upper(char letter) { return static_cast<char>(std::toupper(static_cast<unsigned char>(letter))); }

bool IsLetter(char letter) { return letter >= 'A' && letter <= 'Z'; }

// Null both when no access is installed and when the access offers no facts, so callers need one
// check for the two cases.
TDriveFacts* InstalledFacts() {
  TDriveAccess* access = DriveAccess();
  return access != nullptr ? access->Facts() : nullptr;
}

}  // namespace

bool IsDriveReadOnly(TDriveFacts& facts, char letter) {
  const char upper = Upper(letter);
  assert(IsLetter(upper) && "Invalid drive specification");
  if (!IsLetter(upper)) return true;
  return facts.ReadOnlyFlag(upper);
}

bool IsDriveReady(TDriveFacts& facts, char letter) {
  const char upper = Upper(letter);
  if (!IsLetter(upper)) return false;
  // Size alone is not enough: a system may tell the size of a device the user may not open.
  return facts.TotalSize(upper) != -1 && !facts.AccessDenied(upper);
}

std::string DriveTypeName(std::uint32_t code) {
  // Bit 7 and above are dropped before the match, so 0x83 gives 3, "Fixed". kDriveNoRootDir has no
  // case and ends as "Unknown".
  switch (code & 0x7F) {
    case kDriveRemovable:
      return "Removable";
    case kDriveFixed:
      return "Fixed";
    case kDriveRemote:
      return "Network";
    case kDriveCdrom:
      return "CDROM";
    case kDriveRamDisk:
      return "RAM";
    default:
      return "Unknown";
  }
}

void GetDriveParams(TDriveFacts& facts, char letter, TViewDriveParams& params) {
  // Resetting first lets each early return below leave the remaining fields at their defaults,
  // even when the caller reuses the struct.
  params = TViewDriveParams{};
  const char upper = Upper(letter);
  params.Drive = upper;
  if (!IsLetter(upper)) {
    params.TypeName = DriveTypeName(kDriveUnknown);
    return;
  }
  const std::uint32_t type = facts.DriveType(upper);
  std::string label;
  std::uint32_t serial = 0;
  // A failed query may leave anything in the outputs, so both are wiped before later code can copy
  // them.
  if (!facts.VolumeInformation(upper, label, serial)) {
    label.clear();
    serial = 0;
  }
  params.TypeName = DriveTypeName(type);
  const std::int64_t total = facts.TotalSize(upper);
  // Must come before the -1 test: a denied drive of unknown size would otherwise return there and
  // be listed as "No media".
  if (facts.AccessDenied(upper)) {  // there, but nothing on it can be read
    params.TotalSize = total;
    params.AccessDenied = true;
    return;
  }
  if (total == -1) return;  // no medium: the rest stays zero or empty

  params.Access = IsDriveReadOnly(facts, upper) ? "R/O" : "R/W";
  // Asked afresh rather than taken from total. If this second query gives -1, that is stored and
  // DiskSizeText shows "not available".
  params.TotalSize = facts.TotalSize(upper);
  params.FreeSize = facts.FreeSize(upper);
  params.SerialNumber = serial;
  // Cuts at the first NUL. Without one, find returns npos, the minimum becomes kMaxLabelLength,
  // and substr stops at the label's end if that is sooner.
  params.VolumeLabel = label.substr(0, std::min(label.find('\0'), kMaxLabelLength));
  params.Ready = true;
}

std::string DiskSizeText(std::int64_t value, const std::string& separator) {
  if (value < 0) return "not available";
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in where the digits left are a multiple of three. For 1474560 that is at i
    // = 1 (six left) and i = 4 (three left), giving 1,474,560; i = 0 is excluded so that 123456
    // gets no leading one.
    if (i != 0 && (digits.size() - i) % 3 == 0) text += separator;
    text.push_back(digits[i]);
  }
  return text;
}

std::string DiskSizeText(std::int64_t value, const std::locale& locale) {
  const char separator = std::use_facet<std::numpunct<char>>(locale).thousands_sep();
  return DiskSizeText(value, std::string(1, separator));
}

std::string SerialNumberText(std::uint32_t serial) {
  // Eight digits and the terminating NUL; a 32-bit value never needs more.
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned int>(serial));
  return text;
}

std::string DriveCaption(const TViewDriveParams& params) {
  std::string caption(1, params.Drive);
  if (!params.VolumeLabel.empty()) caption += " (" + params.VolumeLabel + ")";
  return caption;
}

TDriveListRow DriveListRow(const TViewDriveParams& params, const std::string& separator) {
  TDriveListRow row;
  row.Params = params;
  row.Caption = DriveCaption(params);
  row.TypeName = params.TypeName;
  row.TotalSpace = DiskSizeText(params.TotalSize, separator);
  row.SerialNumber = SerialNumberText(params.SerialNumber);
  // GetDriveParams sets at most one of the two flags; with neither set, the row reads "No media",
  // which also covers an invalid letter.
  row.Status = params.Ready ? "Ready" : params.AccessDenied ? "No access" : "No media";
  return row;
}

std::vector<TDriveListRow> DriveListRows(TDriveFacts& facts, const std::string& separator) {
  std::vector<TDriveListRow> rows;
  const std::uint32_t mask = facts.LogicalDrives();
  for (int i = 0; i < 26; ++i) {
    // Bit 2 stands for C:, so a mask of 0x0C yields rows for C and D.
    if ((mask & (std::uint32_t{1} << i)) == 0) continue;
    const char letter = static_cast<char>('A' + i);
    TViewDriveParams params;
    GetDriveParams(facts, letter, params);
    TDriveListRow row = DriveListRow(params, separator);
    // Filled in here because DriveListRow sees only the params and cannot ask the facts.
    row.Location = facts.Location(letter);
    rows.push_back(std::move(row));
  }
  return rows;
}

bool IsDriveReadOnly(char letter) {
  TDriveFacts* facts = InstalledFacts();
  // Without facts the answer leans to read-only, so a caller that checks first does not take the
  // drive for writable.
  return facts == nullptr || IsDriveReadOnly(*facts, letter);
}

bool IsDriveReady(char letter) {
  TDriveFacts* facts = InstalledFacts();
  return facts != nullptr && IsDriveReady(*facts, letter);
}

void GetDriveParams(char letter, TViewDriveParams& params) {
  TDriveFacts* facts = InstalledFacts();
  if (facts != nullptr) {
    GetDriveParams(*facts, letter, params);
    return;
  }
  // Gives the same result as the invalid-letter path of the form above: letter and "Unknown", the
  // rest at defaults.
  params = TViewDriveParams{};
  params.Drive = Upper(letter);
  params.TypeName = DriveTypeName(kDriveUnknown);
}

std::string DiskSizeText(std::int64_t value) { return DiskSizeText(value, UserThousandsSeparator()); }

std::vector<TDriveListRow> DriveListRows() {
  TDriveFacts* facts = InstalledFacts();
  if (facts == nullptr) return {};
  return DriveListRows(*facts, UserThousandsSeparator());
}

}  // namespace salvora
