// SPDX-License-Identifier: GPL-3.0-or-later
// Message cracking for the native Windows view, without <windows.h>: the
// parts of a command, the tree's state images against the check tree's box
// states, and what Enter and Esc press in each form. The values are the
// system's, as documented; the binding checks them against its headers.
#pragma once

#include <cstdint>
#include <string>

#include "ui/win32/Layout.h"

namespace salvora::winui {

// Values as the system documents them.
inline constexpr int kIdOk = 1;      // IDOK: Enter without a default button, and the default button's command
inline constexpr int kIdCancel = 2;  // IDCANCEL: Esc
inline constexpr std::uint32_t kBnClicked = 0;            // BN_CLICKED
inline constexpr std::uint32_t kStnClicked = 0;           // STN_CLICKED
inline constexpr std::uint32_t kEnKillFocus = 0x0200;     // EN_KILLFOCUS
inline constexpr std::uint32_t kTvhtOnItemStateIcon = 0x0040;  // TVHT_ONITEMSTATEICON
inline constexpr std::uint32_t kTvisStateImageMask = 0xF000;   // TVIS_STATEIMAGEMASK
inline constexpr std::uint32_t kDcHasDefId = 0x534B;      // DC_HASDEFID

[[nodiscard]] constexpr std::uint32_t LowWord(std::uint64_t value) noexcept {
  return static_cast<std::uint32_t>(value & 0xFFFFU);
}
[[nodiscard]] constexpr std::uint32_t HighWord(std::uint64_t value) noexcept {
  return static_cast<std::uint32_t>((value >> 16) & 0xFFFFU);
}

/// A WM_COMMAND's first parameter: the control's ID and its notification code.
struct TCommand {
  int Id = 0;
  std::uint32_t Code = 0;
  friend bool operator==(const TCommand&, const TCommand&) = default;
};
[[nodiscard]] constexpr TCommand DecodeCommand(std::uint64_t wParam) noexcept {
  return TCommand{static_cast<int>(LowWord(wParam)), HighWord(wParam)};
}

/// The state bits of a tree item showing box `state` (kNoBox, kUnticked,
/// kTicked, kPartlyTicked): the state image of that number in bits 12 to 15;
/// no box is image 0, which draws nothing.
[[nodiscard]] std::uint32_t StateImageBits(int state) noexcept;
/// The box state of an item's state bits: the reverse of StateImageBits.
[[nodiscard]] int BoxOfStateBits(std::uint32_t stateBits) noexcept;
/// A tree hit test's flags: true when the press is on the item's state image (its box).
[[nodiscard]] constexpr bool PressesBox(std::uint32_t hitFlags) noexcept {
  return (hitFlags & kTvhtOnItemStateIcon) != 0;
}

/// What a form does with the system's IDOK (Enter) or IDCANCEL (Esc) command:
/// the ID of the button to press, or 0 for nothing. Enter presses the
/// default button; a form without one (the wizard window) does nothing. Esc
/// presses the cancel button while it is enabled.
[[nodiscard]] int ButtonForCommand(const TFormSpec& form, int command, bool cancelEnabled);

/// The answer to DM_GETDEFID: DC_HASDEFID in the high word and the default
/// button's ID in the low one; 0 for a form without a default button.
[[nodiscard]] std::uint32_t DefaultIdAnswer(const TFormSpec& form);

/// A multi-line edit control's text with its CR LF line breaks as LF, the
/// way the rules take lines (a script, the log).
[[nodiscard]] std::string ToLines(const std::string& text);
/// LF line breaks as a multi-line edit control shows them, CR LF.
[[nodiscard]] std::string ToEditLines(const std::string& lines);

}  // namespace salvora::winui
