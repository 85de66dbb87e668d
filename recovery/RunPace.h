// SPDX-License-Identifier: GPL-3.0-or-later
// How fast a run reads and how long it still needs, from what it has read so
// far: the terminal's progress line and the wizard's Progress page tell the
// same figures.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace salvora {

/// A run's pace; both figures unknown until RunPace() can tell them.
struct TRunPace {
  double BytesPerSecond = 0;  // 0 while unknown, and when the sector size is
  double SecondsLeft = -1;    // negative while unknown
  [[nodiscard]] bool Known() const noexcept { return SecondsLeft >= 0; }
};

/// How long a run reads before its pace is told: the first reads (a drive
/// spinning up, a cache, the run's own set-up) say little of the rest.
inline constexpr std::chrono::seconds kPaceSettleTime{3};

/// The pace of a run that has read `sectorsRead` of `totalSectors` sectors of
/// `bytesPerSector` bytes in `elapsed`: the average rate so far, and the
/// sectors left at that rate (0 once every sector was read). Unknown before
/// kPaceSettleTime has passed, before a sector was read, and for a run of no
/// sectors.
[[nodiscard]] TRunPace RunPace(std::uint64_t sectorsRead, std::uint64_t totalSectors, std::uint32_t bytesPerSector,
                               std::chrono::steady_clock::duration elapsed) noexcept;

/// A duration as "m:ss" or "h:mm:ss", rounded to the second; "--:--" when
/// negative, not a number or 100 hours or more.
[[nodiscard]] std::string DurationText(double seconds);

/// The rate in megabytes (10^6 bytes) a second, one decimal: "12.3 MB/s";
/// "--.- MB/s" while unknown.
[[nodiscard]] std::string RateText(const TRunPace& pace);

/// The pace as a person reads it: "1:23 left (12.3 MB/s)", without the rate
/// when the sector size is unknown; empty while the time left is unknown.
[[nodiscard]] std::string PaceText(const TRunPace& pace);

}  // namespace salvora
