// SPDX-License-Identifier: GPL-3.0-or-later
// The form tables against the system's own dialog font: every design text
// fits its control once the form is scaled by the font's units.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/win32/FormWindow.h"
#include "ui/win32/Layout.h"

namespace salvora::winui {
namespace {

class TGdiMeasure final : public TTextMeasure {
 public:
  TGdiMeasure() : m_Dc(::GetDC(nullptr)) {}
  ~TGdiMeasure() override { ::ReleaseDC(nullptr, m_Dc); }
  int Width(std::string_view utf8, bool bold) override {
    const HGDIOBJ previous = ::SelectObject(m_Dc, bold ? DialogFont().Bold : DialogFont().Normal);
    const std::wstring text = Widen(utf8);
    SIZE size{};
    ::GetTextExtentPoint32W(m_Dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(m_Dc, previous);
    return static_cast<int>(size.cx);
  }
  int LineHeight(bool bold) override {
    const HGDIOBJ previous = ::SelectObject(m_Dc, bold ? DialogFont().Bold : DialogFont().Normal);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(m_Dc, &metrics);
    ::SelectObject(m_Dc, previous);
    return static_cast<int>(metrics.tmHeight);
  }

 private:
  HDC m_Dc;
};

TEST(GdiLayoutTest, DialogFontHasUnits) {
  EXPECT_GT(DialogFont().Units.CharWidth, 2);
  EXPECT_GT(DialogFont().Units.CharHeight, 8);
}

TEST(GdiLayoutTest, NoDesignTextIsCutInTheDialogFont) {
  TGdiMeasure measure;
  const TScaler scaler(DialogFont().Units);
  for (const TFormSpec* form : AllForms()) {
    EXPECT_THAT(CutTexts(*form, scaler, measure), ::testing::IsEmpty()) << form->Name;
  }
}

}  // namespace
}  // namespace salvora::winui
