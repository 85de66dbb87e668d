// SPDX-License-Identifier: GPL-3.0-or-later
// What a run could read, as a GNU ddrescue map file.
#include "recovery/BadSectorMap.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace salvora {
namespace {

// A number of a map file: decimal, or hexadecimal behind "0x".
bool ParseNumber(const std::string& text, std::uint64_t& value) {
  // A bare "0x" is too short to count as hexadecimal, so it is tried as decimal and refused for
  // its "x".
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // The digits are checked first because strtoull alone would take leading blanks, a sign ("-1"
  // wraps to a huge number) or a number with junk behind it.
  if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
    return false;
  }
  // strtoull tells an overflow from a genuine maximum only through errno, and it never clears
  // errno itself.
  errno = 0;
  value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  return errno == 0;
}

void AddBlock(std::string& text, std::uint64_t position, std::uint64_t size, char status) {
  // Lets callers pass gaps that come out empty, such as the one between two adjacent ranges.
  if (size == 0) return;
  char line[64];
  std::snprintf(line, sizeof line, "0x%08" PRIX64 "  0x%08" PRIX64 "  %c\n", position, size, status);
  text += line;
}

}  // namespace

// Moves a cursor over the drive, writing the read gap before each unreadable range and then the
// range. With 512-byte sectors, 100 in all, 50 walked and sectors 10 and 11 unreadable, the blocks
// start at 0x0 (+), 0x1400 (-), 0x1800 (+) and 0x6400 (?).
std::string BadSectorMapText(std::uint32_t bytesPerSector, std::uint64_t totalSectors, std::uint64_t walked,
                             const std::vector<TSectorRange>& unreadable, const std::string& creator,
                             const std::string& commandLine) {
  const std::uint64_t sectorBytes = bytesPerSector;
  // Without this cap, totalSectors - walked below could wrap round to a huge size.
  walked = std::min(walked, totalSectors);
  std::string text = "# Mapfile. Created by " + creator + "\n";
  if (!commandLine.empty()) text += "# Command line: " + commandLine + "\n";
  text += "# current_pos  current_status  current_pass\n";
  const bool finished = walked == totalSectors;
  char status[64];
  std::snprintf(status, sizeof status, "0x%08" PRIX64 "     %c               1\n", walked * sectorBytes,
                finished ? '+' : '?');
  text += status;
  text += "#      pos        size  status\n";

  std::uint64_t next = 0;  // first sector not yet in a block
  for (const TSectorRange& range : unreadable) {
    // A range is cut to what lies between the cursor and the walked end, so blocks stay in order
    // and never overlap; one with nothing left there is skipped.
    const std::uint64_t first = std::max(range.First, next);
    const std::uint64_t end = std::min(range.First + range.Count, walked);
    if (first >= end) continue;
    AddBlock(text, next * sectorBytes, (first - next) * sectorBytes, '+');
    AddBlock(text, first * sectorBytes, (end - first) * sectorBytes, '-');
    next = end;
  }
  AddBlock(text, next * sectorBytes, (walked - next) * sectorBytes, '+');
  AddBlock(text, walked * sectorBytes, (totalSectors - walked) * sectorBytes, '?');
  return text;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> ParseBadSectorMap(const std::string& text) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> bad;
  std::istringstream lines(text);
  std::string line;
  bool statusLineSeen = false;
  while (std::getline(lines, line)) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::vector<std::string> parts;
    for (std::string part; fields >> part;) parts.push_back(part);
    if (parts.empty()) continue;
    // The status line is known by its place alone, since it has three fields like a block line.
    if (!statusLineSeen) {
      statusLineSeen = true;
      continue;
    }
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    // The field count and status length are tested before the fields are used. The last test
    // refuses a block whose end does not fit in 64 bits.
    if (parts.size() != 3 || parts[2].size() != 1 || std::string("?*/-+").find(parts[2][0]) == std::string::npos ||
        !ParseNumber(parts[0], position) || !ParseNumber(parts[1], size) || position + size < position) {
      throw std::invalid_argument("not a map file line: " + line);
    }
    // An empty area must not get in: the overlap test in ReadSectors would still match it when it
    // lies strictly inside a read.
    if (parts[2] != "+" && size != 0) bad.emplace_back(position, position + size);
  }
  return bad;
}

TSimulatedBadSectors::TSimulatedBadSectors(TSectorSource& source, const std::string& mapText)
    : m_Source(source), m_Bad(ParseBadSectorMap(mapText)) {}

bool TSimulatedBadSectors::GetDriveGeometry(TDriveGeometry& geometry) {
  const bool known = m_Source.GetDriveGeometry(geometry);
  // The map is in bytes and reads are in sectors, so a medium whose sectors are not 512 bytes
  // needs this query before its first read.
  if (geometry.BytesPerSector != 0) m_BytesPerSector = geometry.BytesPerSector;
  return known;
}

bool TSimulatedBadSectors::ReadSectors(std::uint64_t first, std::uint32_t count, std::uint8_t* dest,
                                       std::size_t destBytes) {
  const std::uint64_t begin = first * m_BytesPerSector;
  const std::uint64_t end = begin + std::uint64_t{count} * m_BytesPerSector;
  // Both ranges exclude their end. With 512-byte sectors and a bad area [5120, 6144), reading
  // sectors 8 and 9 ends at 5120 and passes; reading 8 to 10 fails as a whole, without asking the
  // source.
  m_Simulated = std::any_of(m_Bad.begin(), m_Bad.end(),
                            [&](const auto& area) { return area.first < end && begin < area.second; });
  return !m_Simulated && m_Source.ReadSectors(first, count, dest, destBytes);
}

// The flag is set anew by each ReadSectors, so this speaks of the latest read only.
int TSimulatedBadSectors::LastErrorCode() const { return m_Simulated ? EIO : m_Source.LastErrorCode(); }

}  // namespace salvora
