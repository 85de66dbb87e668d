// SPDX-License-Identifier: GPL-3.0-or-later
// Message cracking for the native Windows view.
#include "ui/win32/Messages.h"

#include "ui/CheckTree.h"

namespace salvora::winui {

// The three states are named one by one, so a state outside them gives image 0 instead of setting
// bits beyond the 4-bit field.
std::uint32_t StateImageBits(int state) noexcept {
  switch (state) {
    case kUnticked:
    case kTicked:
    case kPartlyTicked:
      return static_cast<std::uint32_t>(state) << 12;
    default:
      return 0;
  }
}

// Masks first, as the other state bits share the value: 0x3040 becomes 0x3000, then 3, which is
// kPartlyTicked.
int BoxOfStateBits(std::uint32_t stateBits) noexcept {
  const std::uint32_t image = (stateBits & kTvisStateImageMask) >> 12;
  switch (image) {
    case 1:
      return kUnticked;
    case 2:
      return kTicked;
    case 3:
      return kPartlyTicked;
    default:
      return kNoBox;
  }
}

int ButtonForCommand(const TFormSpec& form, int command, bool cancelEnabled) {
  if (command == kIdOk) return ButtonWith(form, kDefault);
  if (command == kIdCancel) return cancelEnabled ? ButtonWith(form, kCancel) : 0;
  return 0;
}

std::uint32_t DefaultIdAnswer(const TFormSpec& form) {
  const int id = ButtonWith(form, kDefault);
  // Without this the answer would carry DC_HASDEFID and claim a default button with ID 0.
  if (id == 0) return 0;
  return (kDcHasDefId << 16) | static_cast<std::uint32_t>(id);
}

std::string ToLines(const std::string& text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only directly before an LF; a lone one stays, so "a\r\nb\r" becomes "a\nb\r".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return lines;
}

std::string ToEditLines(const std::string& lines) {
  std::string text;
  for (const char c : lines) {
    // Expects bare LF breaks: a CR already in front of one is kept, giving CR CR LF.
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

}  // namespace salvora::winui
