// SPDX-License-Identifier: GPL-3.0-or-later
// Names a file system lists, made fit to be written below the destination.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace salvora {

/// `name`, one component of a path a file system lists, made fit to be one
/// file or folder name below the destination on every platform: valid UTF-8
/// that is never empty, never "." or "..", holds no path separator and no
/// control character, is no Windows device and has at most `maxBytes` bytes
/// (a `maxBytes` of 0 counts as 1).
///
/// In order:
/// - Valid UTF-8 is kept as it is. Each byte that does not begin a valid
///   sequence (overlong forms, surrogates and code points above U+10FFFF are
///   not valid) is read as one Windows-1252 character and written in UTF-8:
///   0xE9 gives "é", 0x80 gives "€"; the five bytes Windows-1252 leaves
///   undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) give '_'.
/// - Control characters (0x00 to 0x1F and 0x7F) and the characters Windows
///   refuses in names, \ / : * ? " < > |, become '_'.
/// - Trailing dots and spaces are dropped, as Windows drops them; what is then
///   empty ("", ".", "..", " . ") becomes "_".
/// - A name whose text before its first dot, less trailing spaces, is a Windows
///   device gains a '_' in front ("NUL.txt" gives "_NUL.txt"). The devices, in
///   any case: CON, PRN, AUX, NUL, and COM and LPT followed by a digit from 1
///   to 9 or by a superscript 1, 2 or 3.
/// - A longer name is cut to `maxBytes` at a character boundary. An extension
///   of at most 16 bytes (the text after the last dot, the dot not first) is
///   kept whole and the cut falls before its dot; a cut that would leave the
///   part before the dot empty cuts the whole name instead. Dots and spaces the
///   cut leaves at the end are dropped.
[[nodiscard]] std::string SafePathComponent(std::string_view name, std::size_t maxBytes = 255);

/// The name that stands in for `name` when `name` is taken: " (n)" inserted
/// before the extension, the text after the last dot that is not first
/// ("photo.jpg", 2 gives "photo (2).jpg"; "README", 3 gives "README (3)";
/// ".hidden", 2 gives ".hidden (2)"). At most 255 bytes: the part before the
/// " (n)" is cut at a character boundary to make room, and when the extension
/// leaves it no room the extension is cut with it. `name` is meant to be what
/// SafePathComponent gave; the result is then as safe.
[[nodiscard]] std::string NumberedName(std::string_view name, unsigned n);

}  // namespace salvora
