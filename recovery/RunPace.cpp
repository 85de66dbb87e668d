// SPDX-License-Identifier: GPL-3.0-or-later
// A run's rate and time left.
#include "recovery/RunPace.h"

#include <cstdio>

namespace salvora {

// Averages a run's speed over its whole elapsed time and turns the result into text. RunPace fills
// the struct, and RateText and PaceText check Known() before printing its figures.
TRunPace RunPace(std::uint64_t sectorsRead, std::uint64_t totalSectors, std::uint32_t bytesPerSector,
                 std::chrono::steady_clock::duration elapsed) noexcept {
  TRunPace pace;
  if (elapsed < kPaceSettleTime || sectorsRead == 0 || totalSectors == 0) return pace;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double sectorsPerSecond = static_cast<double>(sectorsRead) / seconds;
  // A count past the total gives 0 here, where the unsigned subtraction would wrap.
  const std::uint64_t left = sectorsRead < totalSectors ? totalSectors - sectorsRead : 0;
  pace.BytesPerSecond = sectorsPerSecond * bytesPerSector;
  pace.SecondsLeft = static_cast<double>(left) / sectorsPerSecond;
  return pace;
}

std::string DurationText(double seconds) {
  // The negated test also catches NaN, which fails every comparison.
  if (!(seconds >= 0) || seconds > 359999) return "--:--";
  const auto whole = static_cast<long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    // 3725 gives 3725 / 60 % 60 = 2 minutes and 5 seconds: "1:02:05".
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

std::string RateText(const TRunPace& pace) {
  if (!pace.Known()) return "--.- MB/s";
  char text[48];
  std::snprintf(text, sizeof text, "%.1f MB/s", pace.BytesPerSecond / 1e6);
  return text;
}

std::string PaceText(const TRunPace& pace) {
  if (!pace.Known()) return {};
  std::string text = DurationText(pace.SecondsLeft) + " left";
  // With bytesPerSector 0 the rate is 0, yet the time left, counted in sectors, is still known.
  if (pace.BytesPerSecond > 0) text += " (" + RateText(pace) + ")";
  return text;
}

}  // namespace salvora
