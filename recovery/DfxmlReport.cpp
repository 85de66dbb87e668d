// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/DfxmlReport.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace salvora {
namespace {

// `text` as XML character data or attribute value: markup escaped, and what
// XML 1.0 cannot hold replaced by U+FFFD.
std::string Xml(std::string_view text) {
  static constexpr const char* kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  // The loop head does not advance i: each branch moves it by the bytes it consumed.
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += kReplacement;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence of a character XML allows, else U+FFFD for the lead byte.
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // Keeps the payload bits of the lead byte; each continuation byte then adds six. E2 82 AC
    // gives 0x2, 0x82 and finally 0x20AC.
    std::uint32_t code = length == 4 ? c & 0x07u : length == 3 ? c & 0x0Fu : c & 0x1Fu;
    // A length of 0 means a stray continuation byte. C0 and C1 could only start overlong forms,
    // and leads above F4 only codes past U+10FFFF. The size test keeps the loop below from reading
    // past the end of the text.
    bool good = length != 0 && i + length <= text.size() && c != 0xC0 && c != 0xC1 && c <= 0xF4;
    for (std::size_t k = 1; good && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      good = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3Fu);
    }
    if (good) {
      // Each length has a smallest code it may carry; E0 80 AF decodes to 0x2F, which belongs in
      // one byte, and is refused.
      const bool shortest = (length == 2 && code >= 0x80) || (length == 3 && code >= 0x800) ||
                            (length == 4 && code >= 0x10000 && code <= 0x10FFFF);
      // Surrogates, U+FFFE and U+FFFF can be encoded in well-formed bytes but are not XML 1.0
      // characters.
      good = shortest && !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF;
    }
    if (good) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      // Only one byte is skipped, so that a good character right after a broken sequence survives:
      // E2 82 followed by "A" gives two replacements and then the "A".
      ++i;
    }
  }
  return out;
}

// "2024-05-04T10:00:00Z": the civil date of the days since 1970 (proleptic Gregorian).
std::string IsoTime(std::int64_t unixSeconds) {
  std::int64_t days = unixSeconds / 86400;
  std::int64_t seconds = unixSeconds % 86400;
  // Division truncates towards zero, so times before 1970 leave a negative rest. -1 becomes day
  // -1, second 86399: 1969-12-31T23:59:59Z.
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  // Counting years from 1 March puts the leap day at the end of a year, where it shifts no other
  // month. As an example, 2024-05-04 is day 19847 since 1970 and becomes 739315 here.
  days += 719468;  // from 0000-03-01
  // An era is 400 years, 146097 days, after which the calendar repeats. Subtracting 146096 first
  // makes the division round down for negative days. The example gives era 5, day 8830.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days before dividing by 365: (8830 - 6) / 365 is year 24 of the era, and
  // the next line leaves day 64 of that year.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // March to July have 153 days, and the month lengths repeat in that pattern. Day 64 gives 2,
  // counted from March, so the month is May and the day 64 - 61 + 1 = 4.
  const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  const std::int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
  // January and February close the year that began the March before, so they belong to the next
  // calendar year.
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[128];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

// The file's name in the report: its listed path below the destination, or its own name.
std::string FileName(const TRecoveredFile& file, std::size_t destinationLength) {
  if (file.FromFileSystem) return file.ListedPath;
  // The cut goes by length alone and relies on the path starting with the destination folder.
  return file.Path.size() > destinationLength ? file.Path.substr(destinationLength) : file.Path;
}

// `allocated` and `mtime` count only for a file from a file system; a carved one has neither in
// the report.
void FileObject(std::string& out, const TRecoveredFile& file, std::uint32_t bytesPerSector,
                std::size_t destinationLength, const std::string& indent, bool allocated, std::int64_t mtime) {
  out += indent + "<fileobject>\n";
  out += indent + "  <filename>" + Xml(FileName(file, destinationLength)) + "</filename>\n";
  out += indent + "  <name_type>r</name_type>\n";
  out += indent + "  <filesize>" + std::to_string(file.Length) + "</filesize>\n";
  if (file.FromFileSystem) {
    out += indent + (allocated ? "  <alloc>1</alloc>\n" : "  <unalloc>1</unalloc>\n");
    if (mtime != 0) out += indent + "  <mtime>" + IsoTime(mtime) + "</mtime>\n";
  }
  out += indent + "  <byte_runs>\n";
  std::uint64_t offset = 0;  // in the file
  // Writes one run at the current offset and moves the offset on, so calls must follow the file's
  // order. A null `kind` gives the place on the medium, otherwise `kind` is the attribute written
  // instead. The last run is cut to the file's length: 1000 bytes in two single 512-byte sectors
  // give lengths 512 and 488.
  auto run = [&](std::uint64_t firstSector, std::uint64_t sectors, const char* kind) {
    // Sectors past the file's length add nothing, and an empty file gets no run.
    if (offset >= file.Length) return;
    const std::uint64_t length = std::min<std::uint64_t>(sectors * bytesPerSector, file.Length - offset);
    out += indent + "    <byte_run file_offset=\"" + std::to_string(offset) + "\"";
    if (kind == nullptr) {
      out += " img_offset=\"" + std::to_string(firstSector * bytesPerSector) + "\"";
    } else {
      out += kind;
    }
    out += " len=\"" + std::to_string(length) + "\"/>\n";
    offset += length;
  };
  if (file.Resident) {
    run(0, (file.Length + bytesPerSector - 1) / bytesPerSector, " type=\"resident\"");
  } else if (file.FromFileSystem) {
    // A hole has no place on the medium, but it must still pass through here so that later runs
    // get the right file_offset.
    for (const TFileRun& piece : file.Runs) run(piece.First, piece.Count, piece.Hole ? " fill=\"0\"" : nullptr);
  } else {
    run(file.FirstSector, file.Sectors, nullptr);
  }
  out += indent + "  </byte_runs>\n";
  // The digest is empty when none was taken, and then the element is left out.
  if (!file.Sha256.empty()) out += indent + "  <hashdigest type=\"sha256\">" + file.Sha256 + "</hashdigest>\n";
  out += indent + "</fileobject>\n";
}

}  // namespace

// Appends the document front to back: header, volumes with their listed files, then the carved
// files. Text from outside goes through Xml(); numbers and times need no escaping.
std::string DfxmlReport(const TRecoveryRun& run, const TDfxmlSource& source) {
  const std::uint32_t bytesPerSector = run.DriveGeometry.BytesPerSector;
  const std::size_t destinationLength = run.DestinationFolder().size();
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<dfxml xmlns=\"http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML\"\n";
  out += "       xmlns:dc=\"http://purl.org/dc/elements/1.1/\" version=\"1.2.0\">\n";
  out += "  <metadata>\n    <dc:type>Carve Report</dc:type>\n  </metadata>\n";
  out += "  <creator>\n";
  out += "    <program>" + Xml(source.Program) + "</program>\n";
  if (!source.Version.empty()) out += "    <version>" + Xml(source.Version) + "</version>\n";
  out += "    <execution_environment>\n";
  if (!source.CommandLine.empty()) out += "      <command_line>" + Xml(source.CommandLine) + "</command_line>\n";
  // A start time of 0 stands for unknown and must not show as 1970.
  if (source.StartTime != 0) out += "      <start_time>" + IsoTime(source.StartTime) + "</start_time>\n";
  out += "    </execution_environment>\n";
  out += "  </creator>\n";
  out += "  <source>\n    <image_filename>" + Xml(source.ImageFilename) + "</image_filename>\n  </source>\n";

  // The listed files under the volume they came from, in the order written.
  const std::vector<TListedVolume>& volumes = run.Volumes();
  for (std::size_t v = 0; v < volumes.size(); ++v) {
    const TListedVolume& volume = volumes[v];
    out += "  <volume offset=\"" + std::to_string(volume.FirstSector * bytesPerSector) + "\">\n";
    if (bytesPerSector != 0) out += "    <sector_size>" + std::to_string(bytesPerSector) + "</sector_size>\n";
    out += "    <ftype_str>" + Xml(volume.FileSystem) + "</ftype_str>\n";
    for (const TRecoveredFile& file : run.Files()) {
      // A listed file names its volume by index into run.Volumes(), so `v` must count in that same
      // order. A file that could not be created is left out.
      if (!file.Created || !file.FromFileSystem || file.Volume != v) continue;
      FileObject(out, file, bytesPerSector, destinationLength, "    ", file.Allocated, file.ModifiedTime);
    }
    out += "  </volume>\n";
  }
  for (const TRecoveredFile& file : run.Files()) {
    if (!file.Created || file.FromFileSystem) continue;
    // The last two arguments are placeholders, which FileObject ignores for a carved file.
    FileObject(out, file, bytesPerSector, destinationLength, "  ", true, 0);
  }
  out += "</dfxml>\n";
  return out;
}

}  // namespace salvora
