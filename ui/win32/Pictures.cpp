// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own pictures drawn with GDI.
#include "ui/win32/Pictures.h"

#include <algorithm>
#include <functional>

namespace salvora::winui {

namespace {

/// Runs `draw` on a 16 x 16 bitmap whose background is magenta, the mask colour.
HBITMAP DrawBitmap(const std::function<void(HDC)>& draw) {
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  // Made for the screen, not for the memory DC: a new memory DC holds a monochrome bitmap, and one
  // compatible with it would have no colours.
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 16, 16);
  // The old bitmap goes back before the return, because a bitmap still selected into a DC can be
  // neither added to an image list nor deleted.
  const HGDIOBJ previous = ::SelectObject(dc, bitmap);
  HBRUSH mask = ::CreateSolidBrush(RGB(255, 0, 255));
  RECT all{0, 0, 16, 16};
  ::FillRect(dc, &all, mask);
  ::DeleteObject(mask);
  // Whatever `draw` leaves magenta, or paints in exactly that colour, turns transparent once
  // AddBitmap masks it.
  draw(dc);
  ::SelectObject(dc, previous);
  ::DeleteDC(dc);
  ::ReleaseDC(nullptr, screen);
  // The caller owns the bitmap; AddBitmap deletes it.
  return bitmap;
}

// Appends one picture, so the order of calls sets the image numbers. The list takes a copy, which
// is why the bitmap can be deleted at once.
void AddBitmap(HIMAGELIST list, const std::function<void(HDC)>& draw) {
  HBITMAP bitmap = DrawBitmap(draw);
  ::ImageList_AddMasked(list, bitmap, RGB(255, 0, 255));
  ::DeleteObject(bitmap);
}

// Goes through a list of one image to have the mask made from the magenta background. The icon
// doesn't depend on the list, which is destroyed here; the caller owns the icon.
HICON IconOf(const std::function<void(HDC)>& draw) {
  HIMAGELIST list = ::ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 0);
  AddBitmap(list, draw);
  HICON icon = ::ImageList_GetIcon(list, 0, ILD_TRANSPARENT);
  ::ImageList_Destroy(list);
  return icon;
}

// `state` is the state image's number, 1 to 3. State 3 passes both tests below and gets the tick
// as well as the grey look; state 1 passes neither and stays empty.
void Box(HDC dc, int state) {
  RECT box{2, 2, 15, 15};
  UINT flags = DFCS_BUTTONCHECK | DFCS_FLAT;
  if (state >= 2) flags |= DFCS_CHECKED;
  if (state == 3) flags |= DFCS_INACTIVE;
  ::DrawFrameControl(dc, &box, DFC_BUTTON, flags);
}

// Shares its name with the GDI function, so the call inside needs its leading `::`. The old pen
// and brush are selected back before the new ones are deleted, as a GDI object must not be deleted
// while in use.
void Ellipse(HDC dc, COLORREF pen, int width, COLORREF brush, int left, int top, int right, int bottom) {
  HPEN line = ::CreatePen(PS_SOLID, width, pen);
  HBRUSH fill = ::CreateSolidBrush(brush);
  const HGDIOBJ oldPen = ::SelectObject(dc, line);
  const HGDIOBJ oldBrush = ::SelectObject(dc, fill);
  ::Ellipse(dc, left, top, right, bottom);
  ::SelectObject(dc, oldPen);
  ::SelectObject(dc, oldBrush);
  ::DeleteObject(line);
  ::DeleteObject(fill);
}

void Line(HDC dc, COLORREF colour, int width, int x1, int y1, int x2, int y2) {
  HPEN pen = ::CreatePen(PS_SOLID, width, colour);
  const HGDIOBJ old = ::SelectObject(dc, pen);
  ::MoveToEx(dc, x1, y1, nullptr);
  ::LineTo(dc, x2, y2);
  ::SelectObject(dc, old);
  ::DeleteObject(pen);
}

// The right and bottom edges are not painted, so boxes that share an edge meet without
// overlapping.
void FillBox(HDC dc, COLORREF colour, int left, int top, int right, int bottom) {
  HBRUSH brush = ::CreateSolidBrush(colour);
  RECT box{left, top, right, bottom};
  ::FillRect(dc, &box, brush);
  ::DeleteObject(brush);
}

}  // namespace

void PaintProgramPicture(HDC dc, const RECT& rect) {
  // Drawn on a 64-unit square scaled to the rectangle.
  const int size = std::min(rect.right - rect.left, rect.bottom - rect.top);
  // Multiplies before dividing to keep the integer precision: on a 128-pixel square, 10 units are
  // 10 * 128 / 64 = 20 pixels. The shorter side sets the scale and the drawing starts at the top
  // left, so a longer side keeps an unpainted rest.
  const auto at = [&](int units, LONG origin) { return static_cast<int>(origin + units * size / 64); };
  const auto x = [&](int units) { return at(units, rect.left); };
  const auto y = [&](int units) { return at(units, rect.top); };
  // The card: a blue body with a clipped corner and gold contacts.
  const POINT card[] = {{x(10), y(6)}, {x(40), y(6)}, {x(48), y(14)}, {x(48), y(56)}, {x(10), y(56)}};
  HPEN edge = ::CreatePen(PS_SOLID, 1, RGB(20, 40, 80));
  HBRUSH body = ::CreateSolidBrush(RGB(40, 90, 170));
  const HGDIOBJ oldPen = ::SelectObject(dc, edge);
  const HGDIOBJ oldBrush = ::SelectObject(dc, body);
  ::Polygon(dc, card, 5);
  ::SelectObject(dc, oldPen);
  ::SelectObject(dc, oldBrush);
  ::DeleteObject(edge);
  ::DeleteObject(body);
  // Contacts 4 units wide with gaps of 3: they start at 14, 21, 28 and 35, and the last ends at
  // 39, just before the corner is clipped at 40.
  for (int pin = 0; pin < 4; ++pin) FillBox(dc, RGB(230, 190, 60), x(14 + pin * 7), y(9), x(18 + pin * 7), y(18));
  FillBox(dc, RGB(235, 240, 250), x(14), y(26), x(44), y(40));
  // The glass.
  Line(dc, RGB(90, 60, 20), std::max(2, size * 6 / 64), x(46), y(46), x(58), y(58));
  // Painted last so that the lens covers the card and its rim the handle's inner end. The lower
  // limit keeps the rim's width from rounding to 0: at 16 pixels, 16 * 3 / 64 is 0 and becomes 1.
  Ellipse(dc, RGB(40, 40, 40), std::max(1, size * 3 / 64), RGB(180, 220, 255), x(23), y(23), x(49), y(49));
}

// Positions are those of a 135 x 356 picture, scaled by width / 135 across and height / 356 down.
// The layers go from back to front: sky, sectors, card, text.
void PaintSidePicture(HDC dc, const RECT& rect) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  // A sky from deep to light blue.
  for (int row = 0; row < height; ++row) {
    // Each row is a strip one pixel high, its colour mixed by its distance from the top: at height
    // 356, row 178 has red 18 + 52 * 178 / 356 = 44.
    const int r = 18 + (70 - 18) * row / std::max(1, height);
    const int g = 58 + (140 - 58) * row / std::max(1, height);
    const int b = 110 + (190 - 110) * row / std::max(1, height);
    FillBox(dc, RGB(r, g, b), rect.left, rect.top + row, rect.right, rect.top + row + 1);
  }
  // Faint rows of sectors in the lower part.
  for (int row = 0; row < 30; ++row) {
    for (int column = 0; column < 9; ++column) {
      // One of five shades, 0 to 24 in steps of 6, worked out from the position so that each
      // repaint gives the same pattern: row 0, column 1 is 13 % 5 * 6 = 18.
      const int shade = ((row * 7 + column * 13) % 5) * 6;
      const int top = rect.top + (150 + row * 7) * height / 356;
      const int left = rect.left + (6 + column * 14) * width / 135;
      FillBox(dc, RGB(60 + shade, 110 + shade, 165 + shade), left, top, left + 11 * width / 135, top + 4);
    }
  }
  // The side follows the width alone, so the card stays square when the height scales differently.
  // At width 135 it is 90, with margins of 22 and 23.
  const int picture = 90 * width / 135;
  const RECT card{rect.left + 22 * width / 135, rect.top + 40 * height / 356, rect.left + 22 * width / 135 + picture,
                  rect.top + 40 * height / 356 + picture};
  PaintProgramPicture(dc, card);
  ::SetBkMode(dc, TRANSPARENT);
  LOGFONTW face{};
  // A negative height asks for the character height without the internal leading; a positive one
  // would mean the whole cell.
  face.lfHeight = -20 * height / 356;
  face.lfWeight = FW_BOLD;
  face.lfQuality = ANTIALIASED_QUALITY;
  lstrcpyW(face.lfFaceName, L"Tahoma");
  HFONT title = ::CreateFontIndirectW(&face);
  // Only the first selection's result is kept: the small font later replaces the title font, and
  // putting this one back frees both for deletion.
  const HGDIOBJ oldFont = ::SelectObject(dc, title);
  ::SetTextColor(dc, RGB(255, 255, 255));
  RECT titleRect{rect.left, rect.top + 138 * height / 356, rect.right, rect.top + 168 * height / 356};
  ::DrawTextW(dc, L"Salvora", -1, &titleRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  face.lfHeight = -9 * height / 356;
  face.lfWeight = FW_NORMAL;
  HFONT small = ::CreateFontIndirectW(&face);
  ::SelectObject(dc, small);
  ::SetTextColor(dc, RGB(220, 235, 250));
  RECT note{rect.left + 8, rect.top + 300 * height / 356, rect.right - 8, rect.bottom - 4};
  ::DrawTextW(dc, L"Photos, music, videos and documents, back from the sectors.", -1, &note,
              DT_CENTER | DT_WORDBREAK);
  ::SelectObject(dc, oldFont);
  ::DeleteObject(title);
  ::DeleteObject(small);
}

HIMAGELIST NewNodeImages() {
  HIMAGELIST list = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 8, 8);
  AddBitmap(list, [](HDC dc) {
    // The magenta fill is the mask colour, so the ring's middle turns transparent.
    Ellipse(dc, RGB(200, 30, 30), 4, RGB(255, 0, 255), 2, 2, 14, 14);
    // Keeps the white circle from filling the ring's middle. It is a stock object, so it isn't
    // deleted with the pen.
    HBRUSH hollow = static_cast<HBRUSH>(::GetStockObject(HOLLOW_BRUSH));
    const HGDIOBJ old = ::SelectObject(dc, hollow);
    HPEN white = ::CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    const HGDIOBJ oldPen = ::SelectObject(dc, white);
    ::Ellipse(dc, 3, 3, 13, 13);
    ::SelectObject(dc, oldPen);
    ::SelectObject(dc, old);
    ::DeleteObject(white);
  });
  return list;
}

// The order of additions must match the numbers StateImageBits puts in an item's state. Image 0 is
// left wholly magenta, thus transparent, and holds the place that makes the empty box number 1.
HIMAGELIST NewBoxImages() {
  HIMAGELIST list = ::ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 4, 0);
  AddBitmap(list, [](HDC) {});
  AddBitmap(list, [](HDC dc) { Box(dc, 1); });
  AddBitmap(list, [](HDC dc) { Box(dc, 2); });
  AddBitmap(list, [](HDC dc) { Box(dc, 3); });
  return list;
}

HICON NewStartIcon() {
  return IconOf([](HDC dc) {
    const POINT triangle[] = {{4, 2}, {13, 8}, {4, 14}};
    HBRUSH green = ::CreateSolidBrush(RGB(30, 140, 50));
    HPEN edge = ::CreatePen(PS_SOLID, 1, RGB(20, 90, 30));
    const HGDIOBJ oldBrush = ::SelectObject(dc, green);
    const HGDIOBJ oldPen = ::SelectObject(dc, edge);
    ::Polygon(dc, triangle, 3);
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(green);
    ::DeleteObject(edge);
  });
}

HICON NewStopIcon() {
  // The far edges are left out, so this covers pixels 3 to 12, a centred 10 x 10 square.
  return IconOf([](HDC dc) { FillBox(dc, RGB(40, 40, 40), 3, 3, 13, 13); });
}

}  // namespace salvora::winui
