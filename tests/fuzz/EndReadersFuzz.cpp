// SPDX-License-Identifier: GPL-3.0-or-later
// The end readers: the first byte of the input picks a rule, the rest is the
// file. Whatever its bytes, a reader answers after the first k of them the
// same whether they came in one piece, a byte at a time or in pieces of any
// size (its state, End(), LastPossibleEnd(), BrokenEnd(), and Covers(k, next),
// Knows(k, next) and Continues(k) with the same bytes found at k); BrokenEnd()
// is 0 but after NotThis; LastPossibleEnd() lies within
// the bytes fed; after NotThis nothing is claimed, nor at or past an End()
// found; once Ended or NotThis the answer stays; an End() found is past the
// file's first byte.
//
// One target for every rule: the readers share the properties, the seeds of
// one format are tried with the others' readers when the first byte mutates,
// and CI runs one target instead of two dozen.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recovery/EndRules.h"

namespace {

using namespace salvora;

// The rules, by the input's first byte (modulo their count): every built-in
// reader, a footer and two length rules. The seeds of the corpus begin with
// the place of their rule here: a new reader goes at the end.
constexpr std::array<std::string_view, 26> kRules{
    "7z",   "asf",  "bmp", "ebml", "flac", "gif",    "gzip", "isobmff", "jpeg", "mp3", "mpeg-ps", "netpbm", "ogg",
    "ole2", "pdf",  "png", "psd",  "riff", "rtf",    "sqlite", "tiff",  "ttf",  "zip",
    "footer:2525 454F46",  // "%%EOF": a footer with a border, blanks between its bytes
    "length:4,4,be,8",     // the shipped catalogue's (AIFF)
    "length:3,8,le,16",    // the widest field, and an addition that may overflow
};

// Rules whose broken properties are reported instead of stopping the run
// (SALVORA_FUZZ_REPORT_ONLY, names between commas), each property the first
// time it breaks, with the input written to SALVORA_FUZZ_REPORT_DIR (or the
// current folder): to fuzz the other readers while a known fault waits for
// its fix. Crashes and sanitizer reports stop the run all the same.
struct TReportOnly {
  std::set<std::string> Rules;
  std::string Folder = ".";
  std::set<std::pair<std::string_view, int>> Reported;  // rule, line of the property
};
TReportOnly& ReportOnly() {
  static TReportOnly report;
  return report;
}

// The input being run and its rule, for the reports.
std::span<const std::uint8_t> g_Input;
std::string_view g_Rule;

void Broken(const char* property, int line) {
  TReportOnly& report = ReportOnly();
  if (report.Rules.count(std::string(g_Rule)) == 0) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, line, property);
    std::abort();
  }
  if (!report.Reported.emplace(g_Rule, line).second) return;
  const std::string path = report.Folder + "/" + std::string(g_Rule) + "-line" + std::to_string(line);
  std::fprintf(stderr, "%s:%d: property broken by %s (input kept in %s): %s\n", __FILE__, line,
               std::string(g_Rule).c_str(), path.c_str(), property);
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(g_Input.data(), 1, g_Input.size(), file);
    std::fclose(file);
  }
}

#define END_REQUIRE(condition)                    \
  do {                                            \
    if (!(condition)) Broken(#condition, __LINE__); \
  } while (false)

// The bytes Covers() is shown: a sector's worth, as the run shows a start's sector.
constexpr std::size_t kSector = 512;

/// What a reader answers after the first `Fed` bytes.
struct TAnswer {
  TEndState State = TEndState::More;
  std::uint64_t End = 0;              // when Ended
  std::uint64_t LastPossibleEnd = 0;  // when More
  bool Covers = false;
  bool Continues = false;
  bool Knows = false;
  std::uint64_t BrokenEnd = 0;

  bool operator==(const TAnswer&) const = default;
};

// The answer of `reader`, whose last Feed() said `state`, after `fed` bytes
// of `file`, with the properties every single answer has.
TAnswer Ask(const TEndReader& reader, TEndState state, std::span<const std::uint8_t> file, std::size_t fed) {
  TAnswer answer;
  answer.State = state;
  if (state == TEndState::Ended) answer.End = reader.End();
  if (state == TEndState::More) answer.LastPossibleEnd = reader.LastPossibleEnd();
  const std::span<const std::uint8_t> next = file.subspan(fed, std::min(kSector, file.size() - fed));
  answer.Covers = reader.Covers(fed, next);
  answer.Continues = reader.Continues(fed);
  answer.Knows = reader.Knows(fed, next);
  answer.BrokenEnd = reader.BrokenEnd();
  END_REQUIRE(state == TEndState::NotThis || answer.BrokenEnd == 0);

  END_REQUIRE(answer.LastPossibleEnd <= fed);
  // The run takes an End() of 0 for no end at all.
  END_REQUIRE(state != TEndState::Ended || answer.End > 0);
  if (state == TEndState::NotThis || (state == TEndState::Ended && fed >= answer.End)) {
    END_REQUIRE(!answer.Covers);
    END_REQUIRE(!answer.Continues);
    END_REQUIRE(!answer.Knows);
  }
  if (state == TEndState::Ended && fed < answer.End) {  // nor at an end that lies ahead
    END_REQUIRE(!reader.Covers(answer.End, {}));
    END_REQUIRE(!reader.Continues(answer.End));
  }
  return answer;
}

void Print(const char* how, const TAnswer& answer) {
  static constexpr const char* kStates[] = {"More", "Ended", "NotThis"};
  std::fprintf(stderr, "  %s: %s, End %llu, LastPossibleEnd %llu, BrokenEnd %llu, Covers %d, Knows %d, Continues %d\n",
               how, kStates[static_cast<int>(answer.State)], static_cast<unsigned long long>(answer.End),
               static_cast<unsigned long long>(answer.LastPossibleEnd),
               static_cast<unsigned long long>(answer.BrokenEnd), answer.Covers ? 1 : 0, answer.Knows ? 1 : 0,
               answer.Continues ? 1 : 0);
}

// The answer after `fed` bytes fed in pieces, and the one a byte at a time.
void ExpectSame(const TAnswer& pieces, const TAnswer& bytes, std::size_t fed, const char* how) {
  if (pieces == bytes) return;
  std::fprintf(stderr, "%s rule, after %zu bytes of the file:\n", std::string(g_Rule).c_str(), fed);
  Print(how, pieces);
  Print("a byte at a time", bytes);
  END_REQUIRE(pieces == bytes);
}

// Piece sizes drawn from the input itself: the same input cuts the same way.
class TPieces {
 public:
  explicit TPieces(std::span<const std::uint8_t> input) {
    for (const std::uint8_t byte : input) m_State = (m_State ^ byte) * 0x100000001B3u;  // FNV-1a
    if (m_State == 0) m_State = 1;
  }
  std::uint64_t Next() {
    // xorshift64*
    m_State ^= m_State >> 12;
    m_State ^= m_State << 25;
    m_State ^= m_State >> 27;
    return m_State * 0x2545F4914F6CDD1Du;
  }
  /// Mostly a few bytes, at times none, a sector or a few thousand.
  std::size_t Size() {
    const std::uint64_t draw = Next();
    const std::uint64_t kind = draw % 16;
    if (kind == 0) return 0;
    if (kind <= 6) return 1 + (draw >> 8) % 16;
    if (kind <= 10) return 1 + (draw >> 8) % 600;
    if (kind <= 12) return kSector;
    return 1 + (draw >> 8) % 8192;
  }

 private:
  std::uint64_t m_State = 0xCBF29CE484222325u;
};

// Feeds `file` again in pieces of `size()` bytes and checks the answer after
// every piece against the byte-at-a-time answers.
template <typename F>
void CheckPieces(TEndReader& reader, std::span<const std::uint8_t> file, const std::vector<TAnswer>& answers,
                 const char* how, F&& size) {
  reader.Reset();
  TEndState state = TEndState::More;
  std::size_t fed = 0;
  do {
    const std::size_t piece = std::min(size(), file.size() - fed);
    state = reader.Feed(file.data() + fed, piece);
    fed += piece;
    ExpectSame(Ask(reader, state, file, fed), answers[fed], fed, how);
  } while (fed < file.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Every built-in reader is among the rules, and every rule makes one.
  for (const std::string& name : EndReaderNames()) {
    bool listed = false;
    for (const std::string_view rule : kRules) listed = listed || rule == name;
    if (!listed) {
      std::fprintf(stderr, "fuzz_end_readers: the reader \"%s\" is not among its rules\n", name.c_str());
      std::abort();
    }
  }
  if (const char* names = std::getenv("SALVORA_FUZZ_REPORT_ONLY")) {
    std::string_view list(names);
    while (!list.empty()) {
      const std::size_t comma = std::min(list.find(','), list.size());
      if (comma > 0) ReportOnly().Rules.emplace(list.substr(0, comma));
      list.remove_prefix(std::min(comma + 1, list.size()));
    }
  }
  if (const char* folder = std::getenv("SALVORA_FUZZ_REPORT_DIR")) ReportOnly().Folder = folder;
  for (const std::string_view rule : kRules) {
    if (MakeEndReader(rule) == nullptr) {
      std::fprintf(stderr, "fuzz_end_readers: no reader for the rule \"%.*s\"\n", static_cast<int>(rule.size()),
                   rule.data());
      std::abort();
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  g_Input = {data, size};
  g_Rule = kRules[data[0] % kRules.size()];
  const std::unique_ptr<TEndReader> reader = MakeEndReader(g_Rule);
  const std::span<const std::uint8_t> file(data + 1, size - 1);

  // A byte at a time, every byte fed whatever the answer: the answer after
  // every count of bytes, and that it stays once it is not More.
  std::vector<TAnswer> answers;
  answers.reserve(file.size() + 1);
  answers.push_back(Ask(*reader, TEndState::More, file, 0));
  std::size_t known = file.size() + 1;  // bytes fed when the answer stopped being More
  for (std::size_t i = 0; i < file.size(); ++i) {
    const TEndState state = reader->Feed(file.data() + i, 1);
    answers.push_back(Ask(*reader, state, file, i + 1));
    const TAnswer& before = answers[i];
    if (before.State != TEndState::More) {
      END_REQUIRE(state == before.State);
      END_REQUIRE(answers.back().End == before.End);
    } else if (state != TEndState::More) {
      known = i + 1;
    }
  }

  // In one piece, up to offsets chosen: the end, where the answer changed,
  // and a few drawn from the input.
  TPieces pieces(std::span<const std::uint8_t>(data, size));
  std::vector<std::size_t> offsets{file.size()};
  if (known <= file.size()) {
    offsets.push_back(known);
    offsets.push_back(known - 1);
  }
  for (int i = 0; i < 3; ++i) offsets.push_back(static_cast<std::size_t>(pieces.Next() % (file.size() + 1)));
  for (const std::size_t k : offsets) {
    reader->Reset();
    const TEndState state = k > 0 ? reader->Feed(file.data(), k) : TEndState::More;
    ExpectSame(Ask(*reader, state, file, k), answers[k], k, "in one piece");
  }

  // In pieces as the run feeds them, and in pieces of sizes drawn from the input.
  CheckPieces(*reader, file, answers, "in sectors", [] { return kSector; });
  CheckPieces(*reader, file, answers, "in pieces drawn", [&pieces] { return pieces.Size(); });
  return 0;
}
