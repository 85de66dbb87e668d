// SPDX-License-Identifier: GPL-3.0-or-later
// SQLite 3 database: its 100-byte header gives the page size and the size of
// the database in pages. That size is kept up to date only by writers that
// also set the "version valid for" number to the file change counter; a file
// whose two numbers differ is not trusted.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "recovery/end/Readers.h"
#include "recovery/end/RecordReader.h"

namespace salvora::end {
namespace {

constexpr char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
constexpr std::size_t kFirstFields = 32;      // magic to the database size
constexpr std::size_t kVersionValidFor = 92;  // then the SQLite version number at 96

class TSqliteEndReader final : public TRecordReader {
 public:
  // The pages the checked header counts.
  [[nodiscard]] bool Covers(std::uint64_t offset, std::span<const std::uint8_t> /*next*/) const override {
    return State() == TEndState::Ended && offset < End();
  }
  [[nodiscard]] bool Continues(std::uint64_t offset) const override { return Covers(offset, {}); }

 protected:
  void Start() override {
    m_Length = 0;
    m_ChangeCounter = 0;
    Need(kFirstFields);
  }

  void OnHeader(const std::uint8_t* header, std::size_t /*size*/, std::uint64_t offset) override {
    if (offset == 0) {
      OnFirstFields(header);
    } else {
      OnVersionValidFor(header);
    }
  }

 private:
  void OnFirstFields(const std::uint8_t* header) {
    const std::uint64_t field = BigEndian(header + 16, 2);
    const std::uint64_t pageSize = field == 1 ? 65536 : field;
    const bool powerOfTwo = (pageSize & (pageSize - 1)) == 0;
    const std::uint64_t pages = BigEndian(header + 28, 4);
    const bool valid = std::memcmp(header, kMagic, sizeof kMagic) == 0 && pageSize >= 512 && pageSize <= 65536 &&
                       powerOfTwo && (header[18] == 1 || header[18] == 2) && (header[19] == 1 || header[19] == 2) &&
                       pageSize - header[20] >= 480 && header[21] == 64 && header[22] == 32 && header[23] == 32 &&
                       pages != 0;
    if (!valid) {
      Fail();
      return;
    }
    m_ChangeCounter = static_cast<std::uint32_t>(BigEndian(header + 24, 4));
    m_Length = pageSize * pages;  // at most 2^16 * 2^32: no overflow
    Skip(kVersionValidFor - kFirstFields);
    Need(8);
  }

  void OnVersionValidFor(const std::uint8_t* header) {
    const std::uint64_t versionNumber = BigEndian(header + 4, 4);
    if (BigEndian(header, 4) != m_ChangeCounter || versionNumber < 3000000 || versionNumber > 3999999) {
      Fail();
      return;
    }
    EndAt(m_Length);
  }

  std::uint64_t m_Length = 0;
  std::uint32_t m_ChangeCounter = 0;
};

}  // namespace

std::unique_ptr<TEndReader> MakeSqliteEndReader() {
  auto reader = std::make_unique<TSqliteEndReader>();
  reader->Reset();
  return reader;
}

}  // namespace salvora::end
