// SPDX-License-Identifier: GPL-3.0-or-later
// The Format properties dialog's values: one format's eight stored values as
// the dialog's controls show them, and back.
#pragma once

#include <string>
#include <string_view>

#include "catalogue/Catalogue.h"

namespace salvora {

/// The most characters that can be typed into the title box. A longer title
/// handed in is shown whole.
inline constexpr int kMaxTypedTitle = 50;

/// The dialog's controls as texts and a tick.
struct TFormatPropsValues {
  std::string Category;        // EditCategory
  std::string Title;           // EditFileFormat
  std::string Order;           // SpinEditOrder, in decimal
  std::string FileExtension;   // EditFileExtension
  std::string TypeDescription; // EditDescription
  std::string FilePrefix;      // EditPrefix
  bool Search = false;         // CheckBoxSearch
  std::string Script;          // MemoRecoverySequence: lines separated by LF
  friend bool operator==(const TFormatPropsValues&, const TFormatPropsValues&) = default;
};

/// The script as the editor shows it: every CR LF, and every CR or LF
/// standing alone, becomes one line break (LF).
[[nodiscard]] std::string ScriptForEditor(std::string_view scanBytes);
/// The editor's lines joined by CR LF, with nothing after the last line.
[[nodiscard]] std::string ScriptFromEditor(std::string_view text);

/// The line under the script editor: the check of the script as typed, as
/// `salvora-cli formats --check` prints it for the stored script ("2 lines;
/// line 2, entry 3: offset is not a number"). It only informs: OK takes any script.
[[nodiscard]] std::string ScriptCheckLine(std::string_view editorText);

/// Caption of the message box in which OK refuses a title.
inline constexpr char kTitleRefusalCaption[] = "Warning";
/// What OK says of `title` typed for `edited` (in `formats` or about to be
/// added to it), by CheckFormatTitle: empty when the catalogue can take it,
/// else the message box's text, and the dialog stays open. Any other value
/// is taken as typed.
[[nodiscard]] std::string TitleRefusal(std::string_view title, const TFormatsList& formats, const TFormat* edited);

/// Opening: the controls from the format's values.
[[nodiscard]] TFormatPropsValues FormatPropsFromFormat(const TFormat& format);
/// OK: all eight values from the controls; an order that is not an integer gives 0.
void ApplyFormatProps(const TFormatPropsValues& values, TFormat& format);

}  // namespace salvora
