// SPDX-License-Identifier: GPL-3.0-or-later
// The drive survey: the facts of one drive and the rows of the drive list.
#pragma once

#include <cstdint>
#include <locale>
#include <string>
#include <vector>

namespace salvora {

/// System drive type codes, as the survey names them (DriveTypeName).
inline constexpr std::uint32_t kDriveUnknown = 0;
inline constexpr std::uint32_t kDriveNoRootDir = 1;
inline constexpr std::uint32_t kDriveRemovable = 2;
inline constexpr std::uint32_t kDriveFixed = 3;
inline constexpr std::uint32_t kDriveRemote = 4;
inline constexpr std::uint32_t kDriveCdrom = 5;
inline constexpr std::uint32_t kDriveRamDisk = 6;

/// What the survey knows about one drive. Every field is zero or empty when
/// the drive is not ready, except Drive and TypeName, and for a drive the user
/// may not open, AccessDenied and TotalSize.
struct TViewDriveParams {
  char Drive = '\0';              // 'A'..'Z'
  std::string TypeName;           // DriveTypeName of the system's drive type
  std::string Access;             // "R/O" or "R/W"; empty when not ready
  std::int64_t TotalSize = 0;     // bytes of the volume; -1 when the query failed
  std::int64_t FreeSize = 0;      // bytes available to the user; -1 when unknown
  std::uint32_t SerialNumber = 0; // volume serial number; 0 when there is none
  std::string VolumeLabel;
  bool Ready = false;             // the drive holds readable media
  bool AccessDenied = false;      // the drive is there but the user may not open it
};

/// The system facts the survey reads, one question per call. Windows answers
/// them from its drive and volume calls, POSIX from sysfs, the device and
/// libblkid, tests from a fake. No call writes to any drive. Letters are
/// upper-case 'A' to 'Z'.
class TDriveFacts {
 public:
  virtual ~TDriveFacts() = default;
  /// Bit mask of the drive letters in use: bit 0 is A:, bit 25 is Z:.
  [[nodiscard]] virtual std::uint32_t LogicalDrives() = 0;
  /// The system drive type code (kDriveUnknown .. kDriveRamDisk).
  [[nodiscard]] virtual std::uint32_t DriveType(char letter) = 0;
  /// The volume's label and serial number. False when the query fails; the
  /// outputs may then hold anything and are not used.
  [[nodiscard]] virtual bool VolumeInformation(char letter, std::string& label, std::uint32_t& serial) = 0;
  /// Total bytes of the medium in the drive; -1 when it holds no medium or
  /// cannot be opened, unless the system tells the size of a device the user
  /// may not open (AccessDenied).
  [[nodiscard]] virtual std::int64_t TotalSize(char letter) = 0;
  /// True when the drive's device or image is there but the user may not open
  /// it for reading (EACCES, EPERM). Systems that do not tell answer false.
  [[nodiscard]] virtual bool AccessDenied(char /*letter*/) { return false; }
  /// Bytes the user may still write there; -1 when unknown.
  [[nodiscard]] virtual std::int64_t FreeSize(char letter) = 0;
  /// True when the system marks the drive or its medium read-only (the
  /// device's or the volume's read-only flag). Decided without writing.
  [[nodiscard]] virtual bool ReadOnlyFlag(char letter) = 0;
  /// Where the drive lives, for people: a device or image path. May be empty.
  [[nodiscard]] virtual std::string Location(char /*letter*/) { return {}; }
};

/// One row of the drive list, its texts as shown and the facts behind it.
struct TDriveListRow {
  TViewDriveParams Params;
  std::string Caption;       // "C (SYSTEM)", or "C" without a label
  std::string TypeName;      // "Fixed" ...
  std::string TotalSpace;    // DiskSizeText(TotalSize)
  std::string SerialNumber;  // 8 upper-case hexadecimal digits
  std::string Status;        // "Ready", "No access" (AccessDenied) or "No media"
  std::string Location;      // TDriveFacts::Location
};

// Forms over the facts they read.

/// True when the drive cannot be written: the system's read-only flag. A
/// letter outside A..Z (either case) is a programming error: it asserts
/// "Invalid drive specification" and, with assertions off, answers true.
[[nodiscard]] bool IsDriveReadOnly(TDriveFacts& facts, char letter);
/// True when the drive holds media the user may read: its total size can be
/// queried and access is not denied.
[[nodiscard]] bool IsDriveReady(TDriveFacts& facts, char letter);
/// "Removable", "Fixed", "Network", "CDROM", "RAM" or "Unknown", from the low
/// seven bits of `code`.
[[nodiscard]] std::string DriveTypeName(std::uint32_t code);
/// Clears `params` and fills it for `letter`. The facts are asked in this
/// order: drive type, volume information, total size, whether access is
/// denied (together, readiness); for a ready drive then the read-only flag,
/// total size again and free space. A failed volume query leaves serial number
/// 0 and an empty label. A drive the user may not open keeps the first total
/// size (-1 when unknown) and AccessDenied.
void GetDriveParams(TDriveFacts& facts, char letter, TViewDriveParams& params);

/// "not available" for a negative value; otherwise the whole number with
/// `separator` between each group of three digits ("1,474,560").
[[nodiscard]] std::string DiskSizeText(std::int64_t value, const std::string& separator);
/// The same with the thousands separator of `locale`'s numpunct facet.
[[nodiscard]] std::string DiskSizeText(std::int64_t value, const std::locale& locale);
/// Exactly 8 upper-case hexadecimal digits ("0000ABCD").
[[nodiscard]] std::string SerialNumberText(std::uint32_t serial);
/// The letter, then " (" label ")" when the label is not empty; no colon.
[[nodiscard]] std::string DriveCaption(const TViewDriveParams& params);

/// The row shown for `params`, its size grouped with `separator`.
[[nodiscard]] TDriveListRow DriveListRow(const TViewDriveParams& params, const std::string& separator);
/// A row for each letter of LogicalDrives(), A: to Z: (bits 26 to 31 ignored).
[[nodiscard]] std::vector<TDriveListRow> DriveListRows(TDriveFacts& facts, const std::string& separator);

/// The thousands separator of the user's locale; "," when the locale has
/// none. Defined by each platform's back-end.
[[nodiscard]] std::string UserThousandsSeparator();

// The program's forms, over the facts of the installed drive access
// (DriveAccess()->Facts()). With none: not ready, read-only, no rows.

[[nodiscard]] bool IsDriveReadOnly(char letter);
[[nodiscard]] bool IsDriveReady(char letter);
void GetDriveParams(char letter, TViewDriveParams& params);
/// With the user's thousands separator.
[[nodiscard]] std::string DiskSizeText(std::int64_t value);
/// The drive list as FillDrivesList shows it, with the user's separator.
[[nodiscard]] std::vector<TDriveListRow> DriveListRows();

}  // namespace salvora
