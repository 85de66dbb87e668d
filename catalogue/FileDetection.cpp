// SPDX-License-Identifier: GPL-3.0-or-later
// Recovery-script matching: does a sector start a file?
//
// A script is cut and read once, in Prepare(). Each line becomes a run of
// steps: a comparison of one byte, or a malformed entry that ends the test for
// the sector when the walk reaches it. Entries that are skipped leave no step.
// Lines are then indexed by the byte their first step compares, so that a
// sector only walks the lines whose first byte it carries, in catalogue order.

#include "catalogue/FileDetection.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace salvora {

namespace {

constexpr bool IsBlank(char c) noexcept { return static_cast<unsigned char>(c) <= 32; }

std::string_view Trim(std::string_view text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Calls `onLine` for every line of the trimmed script: cut at CR, LF and CR LF;
// a break at the very end adds no line, two breaks in a row leave an empty one.
template <typename F>
int ForEachLine(std::string_view script, F&& onLine) {
  const std::string_view text = Trim(script);
  if (text.empty()) return 0;
  int count = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    onLine(text.substr(start, i - start));
    ++count;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Trimming removed any trailing break, so text after the last break is a line.
  onLine(text.substr(start));
  return count + 1;
}

// Calls `onEntry` for every entry of a line, cut at commas: a comma at the very
// end adds no entry, two commas in a row leave an empty one.
template <typename F>
void ForEachEntry(std::string_view line, F&& onEntry) {
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) {
      onEntry(line.substr(start));
      return;
    }
    onEntry(line.substr(start, comma - start));
    start = comma + 1;
  }
}

int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class TIntegerRead { Number, Empty, NotANumber, OutOfRange };

// The integer rule of ParseScriptInteger, telling why a text is not one.
// `value` is set only for Number.
TIntegerRead ReadScriptInteger(std::string_view text, std::int32_t& value) noexcept {
  text = Trim(text);
  if (text.empty()) return TIntegerRead::Empty;

  std::size_t hexStart = 0;
  if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') {
    hexStart = 1;
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hexStart = 2;
  }
  if (hexStart != 0) {
    if (hexStart == text.size()) return TIntegerRead::NotANumber;
    std::uint64_t pattern = 0;
    bool tooLarge = false;
    for (std::size_t i = hexStart; i < text.size(); ++i) {
      const int digit = HexDigit(text[i]);
      if (digit < 0) return TIntegerRead::NotANumber;
      pattern = pattern * 16 + static_cast<std::uint64_t>(digit);
      if (pattern > std::numeric_limits<std::uint32_t>::max()) {
        tooLarge = true;
        pattern = std::numeric_limits<std::uint32_t>::max();  // keeps the product in 64 bits
      }
    }
    if (tooLarge) return TIntegerRead::OutOfRange;
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern));
    return TIntegerRead::Number;
  }

  bool negative = false;
  std::size_t i = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return TIntegerRead::NotANumber;
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  std::int64_t magnitude = 0;
  bool tooLarge = false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return TIntegerRead::NotANumber;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) {
      tooLarge = true;
      magnitude = limit;  // keeps the product in 64 bits
    }
  }
  if (tooLarge) return TIntegerRead::OutOfRange;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return TIntegerRead::Number;
}

// The fault of an offset (`offset` true) or of a value that reads as `read`.
TEntryFault FaultOf(TIntegerRead read, bool offset) noexcept {
  switch (read) {
    case TIntegerRead::Number:
      return TEntryFault::None;
    case TIntegerRead::Empty:
      return offset ? TEntryFault::OffsetEmpty : TEntryFault::ValueEmpty;
    case TIntegerRead::NotANumber:
      break;
    case TIntegerRead::OutOfRange:
      return offset ? TEntryFault::OffsetOutOfRange : TEntryFault::ValueOutOfRange;
  }
  return offset ? TEntryFault::OffsetNotANumber : TEntryFault::ValueNotANumber;
}

// One entry as the matcher reads it: skipped (no fault, no comparison), a
// comparison of the byte at Offset with Value, or malformed.
struct TEntryRead {
  TEntryFault Fault = TEntryFault::None;
  bool Compares = false;
  std::int32_t Offset = 0;
  std::int32_t Value = 0;
};

TEntryRead ReadEntry(std::string_view entry) noexcept {
  TEntryRead read;
  const std::size_t equals = entry.find('=');
  if (equals == std::string_view::npos) return read;
  read.Fault = FaultOf(ReadScriptInteger(entry.substr(0, equals), read.Offset), true);
  if (read.Fault != TEntryFault::None) return read;
  const std::size_t hash = entry.find('#', equals + 1);
  if (hash == std::string_view::npos) return read;
  read.Fault = FaultOf(ReadScriptInteger(entry.substr(hash + 1), read.Value), false);
  read.Compares = read.Fault == TEntryFault::None;
  return read;
}

}  // namespace

bool ParseScriptInteger(std::string_view text, std::int32_t& value) noexcept {
  return ReadScriptInteger(text, value) == TIntegerRead::Number;
}

const char* DescribeEntryFault(TEntryFault fault) noexcept {
  switch (fault) {
    case TEntryFault::None:
      return "";
    case TEntryFault::OffsetEmpty:
      return "no offset before \"=\"";
    case TEntryFault::OffsetNotANumber:
      return "offset is not a number";
    case TEntryFault::OffsetOutOfRange:
      return "offset does not fit in 32 bits";
    case TEntryFault::ValueEmpty:
      return "no value after \"#\"";
    case TEntryFault::ValueNotANumber:
      return "value is not a number";
    case TEntryFault::ValueOutOfRange:
      return "value does not fit in 32 bits";
  }
  return "";
}

TScriptCheck CheckScript(std::string_view script) {
  TScriptCheck check;
  int lineNumber = 0;
  check.LineCount = ForEachLine(script, [&](std::string_view line) {
    ++lineNumber;
    int entryNumber = 0;
    ForEachEntry(line, [&](std::string_view entry) {
      ++entryNumber;
      if (check.Malformed()) return;
      const TEntryFault fault = ReadEntry(entry).Fault;
      if (fault == TEntryFault::None) return;
      check.Fault = fault;
      check.Line = lineNumber;
      check.Entry = entryNumber;
      check.Text = std::string(Trim(entry));
    });
  });
  return check;
}

std::string DescribeScriptCheck(const TScriptCheck& check) {
  std::string text = std::to_string(check.LineCount) + (check.LineCount == 1 ? " line" : " lines");
  if (!check.Malformed()) return text + ", no malformed entry";
  return text + "; line " + std::to_string(check.Line) + ", entry " + std::to_string(check.Entry) + ": " +
         DescribeEntryFault(check.Fault);
}

std::string DescribeScriptProblem(const TScriptProblem& problem) {
  const std::string title = problem.Format != nullptr ? problem.Format->Title : std::string();
  std::string text = "format \"" + title + "\", line " + std::to_string(problem.Line) + ": the entry \"" +
                     problem.Entry + "\" is malformed; ";
  text += problem.ReachedByEverySector ? "it ends the search of every sector"
                                       : "it ends the search of every sector that matches the entries before it";
  if (problem.Hidden.empty()) return text + ".";
  text += problem.ReachedByEverySector ? ", so these formats are never found: "
                                       : ", so these formats are not tried there: ";
  constexpr std::size_t kMaxNamed = 10;
  for (std::size_t i = 0; i < problem.Hidden.size() && i < kMaxNamed; ++i) {
    if (i != 0) text += ", ";
    text += "\"" + problem.Hidden[i]->Title + "\"";
  }
  if (problem.Hidden.size() > kMaxNamed) {
    text += " and " + std::to_string(problem.Hidden.size() - kMaxNamed) + " more";
  }
  return text + ".";
}

int ScriptLineCount(const std::string& script) {
  return ForEachLine(script, [](std::string_view) {});
}

void TFileMatcher::Prepare(TDataStorage& storage) {
  storage.Formats.SortByOrder();

  m_Steps.clear();
  m_Lines.clear();
  m_Groups.clear();
  m_ZeroSize = 0;
  m_ZeroFormat = nullptr;
  m_Bucketed.clear();
  m_Problems.clear();

  // Cut and read every line of every searched format, in catalogue order.
  // A line whose first step is malformed ends the test of every sector that
  // reaches it, so nothing after it can ever be reported: stop there.
  bool walkEndsHere = false;
  std::vector<int> problemFormats;  // index into storage.Formats of each problem
  for (int f = 0; f < storage.Formats.Count(); ++f) {
    TFormat& format = storage.Formats[f];
    int lineNumber = 0;
    format.LineCount = ForEachLine(format.ScanBytes, [&](std::string_view line) {
      ++lineNumber;
      if (walkEndsHere || !format.Search) return;
      const auto firstStep = static_cast<std::uint32_t>(m_Steps.size());
      bool lastEntryCompares = false;
      bool malformed = false;
      std::string_view badEntry;
      ForEachEntry(line, [&](std::string_view entry) {
        if (malformed) return;  // the walk never gets past a malformed entry
        const TEntryRead read = ReadEntry(entry);
        lastEntryCompares = read.Compares;
        if (read.Fault != TEntryFault::None) {
          malformed = true;
          badEntry = entry;
          m_Steps.push_back({0, kFail});
        } else if (read.Compares) {
          m_Steps.push_back(
              {read.Offset, static_cast<std::int16_t>(static_cast<std::uint32_t>(read.Value) & 0xFFu)});
        }
      });
      const auto stepCount = static_cast<std::uint32_t>(m_Steps.size()) - firstStep;
      // A line that can neither match nor fail the test changes no outcome.
      if (stepCount == 0 || (!malformed && !lastEntryCompares) ||
          (m_Steps[firstStep].Value != kFail && m_Steps[firstStep].Offset < 0)) {
        m_Steps.resize(firstStep);
        return;
      }
      if (m_Steps[firstStep].Value == kFail) walkEndsHere = true;
      m_Lines.push_back({&format, firstStep, stepCount, lastEntryCompares && !malformed});
      // A step with a negative offset always fails, so nothing after it is reached.
      const bool reachable = std::all_of(m_Steps.begin() + firstStep, m_Steps.end() - 1,
                                         [](const TStep& step) { return step.Offset >= 0; });
      const bool formatReported = !problemFormats.empty() && problemFormats.back() == f;
      if (malformed && reachable && !formatReported) {
        TScriptProblem& problem = m_Problems.emplace_back();
        problem.Format = &format;
        problem.Line = lineNumber;
        problem.Entry = std::string(Trim(badEntry));
        problem.ReachedByEverySector = m_Steps[firstStep].Value == kFail;
        problemFormats.push_back(f);
      }
    });
  }
  for (std::size_t p = 0; p < m_Problems.size(); ++p) {
    for (int f = problemFormats[p] + 1; f < storage.Formats.Count(); ++f) {
      if (storage.Formats[f].Search) m_Problems[p].Hidden.push_back(&storage.Formats[f]);
    }
  }

  // Index the lines by the offset and value of their first comparison. Line
  // numbers go into every bucket in ascending order, that is catalogue order.
  std::vector<std::int32_t> offsets;
  for (const TLine& line : m_Lines) {
    const TStep& first = m_Steps[line.FirstStep];
    if (first.Value != kFail) offsets.push_back(first.Offset);
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());

  for (const std::int32_t offset : offsets) {
    TOffsetGroup group{};
    group.Offset = offset;
    std::array<std::vector<std::uint32_t>, 256> buckets;
    for (std::uint32_t n = 0; n < m_Lines.size(); ++n) {
      const TLine& line = m_Lines[n];
      const TStep& first = m_Steps[line.FirstStep];
      if (first.Value == kFail || first.Offset != offset) continue;
      buckets[static_cast<std::size_t>(first.Value)].push_back(n);
      const auto low = static_cast<std::uint32_t>(first.Value);
      const bool secondIsNext = line.StepCount >= 2 && m_Steps[line.FirstStep + 1].Value != kFail &&
                                m_Steps[line.FirstStep + 1].Offset == offset + 1;
      for (std::uint32_t high = 0; high < 256; ++high) {
        if (secondIsNext && high != static_cast<std::uint32_t>(m_Steps[line.FirstStep + 1].Value)) continue;
        const std::uint32_t key = low | high << 8;
        group.Pairs[key >> 6] |= std::uint64_t{1} << (key & 63u);
      }
    }
    for (std::size_t v = 0; v < 256; ++v) {
      group.Begin[v] = static_cast<std::uint32_t>(m_Bucketed.size());
      m_Bucketed.insert(m_Bucketed.end(), buckets[v].begin(), buckets[v].end());
    }
    group.Begin[256] = static_cast<std::uint32_t>(m_Bucketed.size());
    m_Groups.push_back(group);
  }

  // A line that fails at its very first entry is reached by every sector that
  // no earlier line settles: it acts as a bucket present in every group.
  m_FailFirst.clear();
  for (std::uint32_t n = 0; n < m_Lines.size(); ++n) {
    if (m_Steps[m_Lines[n].FirstStep].Value == kFail) m_FailFirst.push_back(n);
  }
}

const TFormat* TFileMatcher::DetectCandidates(const std::uint8_t* sector, std::uint32_t size) const noexcept {
  // A sector of zeros, the commonest of all on a card, goes to every line
  // that begins with zeros: its answer, the same every time, is kept.
  if (AllZeros(sector, size)) {
    if (m_ZeroSize != size) {
      m_ZeroFormat = DetectNonZero(sector, size);
      m_ZeroSize = size;
    }
    return m_ZeroFormat;
  }
  return DetectNonZero(sector, size);
}

const TFormat* TFileMatcher::DetectNonZero(const std::uint8_t* sector, std::uint32_t size) const noexcept {
  // When a single bucket holds candidates, walk it here; the general walk
  // merges several buckets.
  if (!m_FailFirst.empty()) return DetectByWalk(sector, size);
  const std::uint32_t* next = nullptr;
  const std::uint32_t* end = nullptr;
  for (const TOffsetGroup& group : m_Groups) {
    if (static_cast<std::uint32_t>(group.Offset) >= size) break;  // ascending: the rest lie outside too
    const std::uint8_t byte = sector[group.Offset];
    if (static_cast<std::uint32_t>(group.Offset) + 1u < size) {
      const std::uint32_t key = byte | static_cast<std::uint32_t>(sector[group.Offset + 1]) << 8;
      if ((group.Pairs[key >> 6] >> (key & 63u) & 1u) == 0) continue;
    }
    const std::uint32_t begin = group.Begin[byte];
    if (begin == group.Begin[byte + 1u]) continue;
    if (next != nullptr) return DetectByWalk(sector, size);
    next = m_Bucketed.data() + begin;
    end = m_Bucketed.data() + group.Begin[byte + 1u];
  }
  for (; next != end; ++next) {
    const TLine& line = m_Lines[*next];
    // The first step compared the byte that chose this bucket.
    const TWalk walk = WalkLine(line, 1, sector, size);
    if (walk == TWalk::Matches) return line.Format;
    if (walk == TWalk::EndsTest) return nullptr;
  }
  return nullptr;
}

const TFormat* TFileMatcher::DetectByWalk(const std::uint8_t* sector, std::uint32_t size) const noexcept {
  // The lines worth walking for this sector: one bucket per offset group, plus
  // the line that fails at once. Each list is in catalogue order; walk their
  // union in that order.
  struct TSpan {
    const std::uint32_t* Next;
    const std::uint32_t* End;
  };
  constexpr std::size_t kMaxGroupSpans = 64;
  TSpan spans[kMaxGroupSpans + 1];
  std::size_t spanCount = 0;
  std::size_t g = 0;
  for (; g < m_Groups.size(); ++g) {
    const TOffsetGroup& group = m_Groups[g];
    if (static_cast<std::uint32_t>(group.Offset) >= size) break;  // ascending: the rest lie outside too
    const std::uint8_t byte = sector[group.Offset];
    const std::uint32_t begin = group.Begin[byte];
    const std::uint32_t end = group.Begin[byte + 1u];
    if (begin == end) continue;
    if (spanCount == kMaxGroupSpans) break;  // more than the fast path keeps: see below
    spans[spanCount++] = {m_Bucketed.data() + begin, m_Bucketed.data() + end};
  }
  const bool allGroupsSeen = g == m_Groups.size() || static_cast<std::uint32_t>(m_Groups[g].Offset) >= size;
  if (!m_FailFirst.empty()) {
    spans[spanCount++] = {m_FailFirst.data(), m_FailFirst.data() + m_FailFirst.size()};
  }
  if (spanCount == 0 && allGroupsSeen) return nullptr;

  if (!allGroupsSeen) {
    // Rare: so many distinct first offsets that they do not fit the spans.
    // Walk every line in order instead.
    for (const TLine& line : m_Lines) {
      const TWalk walk = WalkLine(line, 0, sector, size);
      if (walk == TWalk::Matches) return line.Format;
      if (walk == TWalk::EndsTest) return nullptr;
    }
    return nullptr;
  }

  for (;;) {
    // The smallest line number at the head of the lists.
    std::size_t best = spanCount;
    std::uint32_t bestLine = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t s = 0; s < spanCount; ++s) {
      if (spans[s].Next != spans[s].End && *spans[s].Next < bestLine) {
        bestLine = *spans[s].Next;
        best = s;
      }
    }
    if (best == spanCount) return nullptr;
    ++spans[best].Next;

    const TLine& line = m_Lines[bestLine];
    const TWalk walk = WalkLine(line, 0, sector, size);
    if (walk == TWalk::Matches) return line.Format;
    if (walk == TWalk::EndsTest) return nullptr;
  }
}

TFileMatcher::TWalk TFileMatcher::WalkLine(const TLine& line, std::uint32_t from, const std::uint8_t* sector,
                                           std::uint32_t size) const noexcept {
  const TStep* step = m_Steps.data() + line.FirstStep + from;
  const TStep* const last = m_Steps.data() + line.FirstStep + line.StepCount;
  for (; step != last; ++step) {
    if (step->Value == kFail) return TWalk::EndsTest;
    // A byte outside the sector counts as one that differs.
    if (step->Offset < 0 || static_cast<std::uint32_t>(step->Offset) >= size ||
        sector[step->Offset] != step->Value) {
      return TWalk::Fails;
    }
  }
  return line.CanMatch ? TWalk::Matches : TWalk::Fails;
}

bool TFileMatcher::CopyNames(const TFormat& format, std::string& prefix, std::string& extension) noexcept {
  try {
    std::string newPrefix = format.FilePrefix;
    std::string newExtension = format.FileExtension;
    prefix.swap(newPrefix);
    extension.swap(newExtension);
  } catch (...) {
    return false;  // out of memory copying the names: report no start, outputs untouched
  }
  return true;
}

namespace {
TFileMatcher g_Matcher;
}  // namespace

void PrepareFormats() {
  if (DataStorage != nullptr) g_Matcher.Prepare(*DataStorage);
}

bool DetectFileStart(const std::uint8_t* sector, std::uint32_t size, std::string& prefix,
                     std::string& extension) noexcept {
  return g_Matcher.DetectFileStart(sector, size, prefix, extension);
}

}  // namespace salvora
