// SPDX-License-Identifier: GPL-3.0-or-later
// Comma text: the list of titles in the catalogue's formats_list key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace salvora {

/// True for a space or a control character (bytes 0x00 to 0x20 and 0x7F);
/// bytes from 0x80 up are ordinary characters.
[[nodiscard]] bool IsSpaceOrControl(char c) noexcept;

/// The titles joined by commas. A title holding a space, a control character,
/// a double quote or a comma is put between double quotes with each double
/// quote inside doubled; any other title, an empty one included, is written
/// as it is. A list of one empty title gives "\"\"", an empty list "".
[[nodiscard]] std::string JoinCommaText(const std::vector<std::string>& titles);

/// The titles of a comma text. Spaces and control characters around items are
/// skipped; an item starting with a double quote runs to the next double quote
/// that is not doubled (or to the end of the text) and each doubled quote in it
/// stands for one; any other item runs up to the next space, control character
/// or comma. A comma that is the last character of the text adds an empty item.
/// Never fails: every text gives a list. Inverse of JoinCommaText.
[[nodiscard]] std::vector<std::string> SplitCommaText(std::string_view text);

}  // namespace salvora
