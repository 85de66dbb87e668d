// SPDX-License-Identifier: GPL-3.0-or-later
// A window of the native Windows view built from its form table: the
// window, its controls, the scaled design font, the keyboard of a dialog,
// link labels, spin edits, and modal showing. Windows only.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ui/SpinEdit.h"
#include "ui/win32/Layout.h"

namespace salvora::winui {

/// UTF-8 to the system's wide text, and back.
[[nodiscard]] std::wstring Widen(std::string_view text);
[[nodiscard]] std::string Narrow(std::wstring_view text);

/// The system's dialog font (the message font of the non-client metrics) and
/// its units; the design sizes are scaled by them.
struct TDialogFont {
  HFONT Normal = nullptr;
  HFONT Bold = nullptr;
  HFONT Title = nullptr;      // larger and bold
  HFONT Underlined = nullptr;
  TFontUnits Units = kDesignFont;
};
[[nodiscard]] const TDialogFont& DialogFont();

/// Hands every message to the window it is for, with the keyboard of a dialog
/// (Tab, Enter, Esc, mnemonics) for the program's own windows.
void DispatchWithDialogKeys(MSG& message);
/// Processes every message waiting in the queue; false when WM_QUIT was among
/// them (it is posted again for the outer loop).
bool ProcessWaitingMessages();

class TFormWindow {
 public:
  explicit TFormWindow(const TFormSpec& spec);
  virtual ~TFormWindow();
  TFormWindow(const TFormWindow&) = delete;
  TFormWindow& operator=(const TFormWindow&) = delete;

  [[nodiscard]] HWND Handle() const noexcept { return m_Window; }
  [[nodiscard]] const TFormSpec& Spec() const noexcept { return m_Spec; }
  [[nodiscard]] const TScaler& Scaler() const noexcept { return m_Scaler; }
  [[nodiscard]] HWND Control(int id) const;
  [[nodiscard]] std::string Text(int id) const;
  void SetText(int id, const std::string& text);
  void Enable(int id, bool enabled);
  [[nodiscard]] bool IsEnabled(int id) const;
  [[nodiscard]] bool IsChecked(int id) const;
  void SetChecked(int id, bool checked);
  /// Presses a button as a click does: the form's command handler runs now.
  void Click(int id);

  /// Shows the window modally over `owner` (disabled meanwhile) until
  /// EndModal(); answers its result. The window is hidden afterwards and
  /// destroyed with the object.
  int ShowModal(HWND owner);
  void EndModal(int result);

 protected:
  /// Creates the window, its client area the form's design size scaled,
  /// centred over `owner` (or the screen), and every control of the table.
  void Create(HWND owner, DWORD style, DWORD exStyle);
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  /// A command from control `id` (a click, a change ...).
  virtual void OnCommand(int id, UINT code) = 0;
  virtual LRESULT OnNotify(NMHDR& header);
  /// Draws a Picture control.
  virtual void PaintPicture(int id, HDC dc, const RECT& rect);
  /// The range of the spin edit `id`.
  [[nodiscard]] virtual TSpinRange SpinRange(int id) const;
  /// The close box: by default as the cancel button.
  virtual void OnClose();

  /// Places control `id` at design rectangle `design`.
  void PlaceControl(int id, const TRect& design);
  /// Shows or hides control `id` (its spin arrows with it).
  void ShowControl(int id, bool shown);

  const TFormSpec& m_Spec;
  TScaler m_Scaler;
  HWND m_Window = nullptr;
  std::map<int, HWND> m_Controls;
  bool m_Modal = false;
  int m_ModalResult = 0;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK LinkProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR data);
  static LRESULT CALLBACK SpinProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR data);
  void CreateControl(const TControlSpec& control);
  void StepSpin(int id, int delta);
  [[nodiscard]] COLORREF TabPageColour();

  std::set<int> m_Links;
  std::set<int> m_FolderViews;
  std::set<int> m_Transparent;  // drawn over the page of a tab control
  HBRUSH m_WindowBrush = nullptr;
  HBRUSH m_PageBrush = nullptr;            // the colour of a tab control's page
  std::optional<COLORREF> m_PageColour;
};

}  // namespace salvora::winui
