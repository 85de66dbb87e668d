// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own pictures drawn with GDI: the side picture, the program
// picture, the category ring and the tree's boxes. Windows only.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

namespace salvora::winui {

/// The picture beside the wizard's pages, filling `rect`.
void PaintSidePicture(HDC dc, const RECT& rect);
/// The program's picture, a memory card under a magnifying glass, filling `rect`.
void PaintProgramPicture(HDC dc, const RECT& rect);
/// A 16 x 16 image list: 0 the category picture (a red and white ring).
[[nodiscard]] HIMAGELIST NewNodeImages();
/// The tree's 16 x 16 state images: 0 nothing, 1 an empty box, 2 a tick,
/// 3 a grey tick.
[[nodiscard]] HIMAGELIST NewBoxImages();
/// The Start and Stop buttons' 16 x 16 glyphs: a green triangle, a dark square.
[[nodiscard]] HICON NewStartIcon();
[[nodiscard]] HICON NewStopIcon();

}  // namespace salvora::winui
