// SPDX-License-Identifier: GPL-3.0-or-later
// The file types page without a toolkit: the catalogue as a tree of
// categories and formats with check boxes, and the Add, Modify and Delete
// of formats in advanced mode.
#pragma once

#include <functional>
#include <locale>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "ui/CheckTree.h"

namespace salvora {

/// A format node's caption: Title, " (", TypeDescription, ")".
[[nodiscard]] std::string FormatCaption(const TFormat& format);

/// Orders category names without regard to case, as the user's language
/// sorts them; true when `left` comes before `right`.
using TCategoryLess = std::function<bool(const std::string& left, const std::string& right)>;
/// The comparison of `locale`: both names folded to lower case by its ctype,
/// then compared by its collate facet.
[[nodiscard]] TCategoryLess CategoryLess(const std::locale& locale);
/// CategoryLess of the user's locale (the environment's); the classic one when
/// the environment names a locale the system lacks.
[[nodiscard]] TCategoryLess UserCategoryLess();

/// The categories of `formats` as the tree lists them, top first: each name
/// once, without regard to case, spelt as the first format in catalogue
/// order spells it, in descending order by `less`.
[[nodiscard]] std::vector<std::string> TreeCategories(const TFormatsList& formats, const TCategoryLess& less);

/// Rebuilds `tree` from `formats`: a category node for each name of
/// TreeCategories (no box until its formats give it one), and below it a
/// node for each of its formats in catalogue order, captioned by
/// FormatCaption, ticked when the format is searched.
void BuildFormatTree(TCheckTree& tree, TFormatsList& formats, const TCategoryLess& less);

/// What the page's rules set in a window.
class TFileTypesView {
 public:
  virtual ~TFileTypesView() = default;
  /// Rebuilds the shown tree from `tree`: every node, its caption, box and
  /// the icon of its format; every node expanded.
  virtual void ShowTree(const TCheckTree& tree) = 0;
  /// Shows the captions and boxes of `tree` again, for the same nodes.
  virtual void UpdateTree(const TCheckTree& tree) = 0;
  /// The selected node; TCheckTree::kNone when none is.
  [[nodiscard]] virtual TCheckTree::TNode SelectedNode() const = 0;
  /// The tree's width: narrow (the three buttons beside it) or wide (over them).
  virtual void SetTreeNarrow(bool narrow) = 0;
  virtual void SetButtons(bool add, bool modify, bool remove) = 0;
  virtual void SetModifyDeleteEnabled(bool enabled) = 0;
  virtual void FocusTree() = 0;
  /// "Do you really want to remove "<title>" file format?" in a box captioned
  /// "Confirmation" with Yes and No and no icon; true for Yes.
  [[nodiscard]] virtual bool ConfirmDelete(const std::string& question) = 0;
  /// The Format properties dialog on `format`'s eight values; true, with the
  /// values written back, when it was confirmed with OK.
  [[nodiscard]] virtual bool EditFormatProperties(TFormat& format) = 0;
};

/// The page's state and handlers.
class TFileTypesPage {
 public:
  /// `view` and `catalogue` must outlive the page.
  TFileTypesPage(TFileTypesView& view, TDataStorage& catalogue, TCategoryLess less = UserCategoryLess());

  [[nodiscard]] const TCheckTree& Tree() const noexcept { return m_Tree; }

  /// Rebuilds the tree, then sets Modify and Delete for the selection the
  /// rebuilt tree has (ModifyDeleteEnabled).
  void ReloadFileFormats();
  /// Add is enabled with the tick; Modify and Delete as ModifyDeleteEnabled.
  void TypesCheckBoxShowAdvancedClick(bool ticked);
  /// A left press on the box of `node`: the box steps before the click.
  void PressBox(TCheckTree::TNode node);
  /// A click anywhere in the tree, after any box it changed.
  void TypesTreeViewClick();
  /// Another node (or none) is selected, by mouse, keyboard or the view itself.
  void TypesTreeViewSelectionChange();
  /// Modify and Delete act on a format, and only in advanced mode: enabled
  /// when the advanced box is ticked and the selected node is a format's.
  [[nodiscard]] bool ModifyDeleteEnabled() const;
  void TypesAdvButtonAddClick();
  void TypesAdvButtonModifyClick();
  void TypesAdvButtonDeleteClick();

 private:
  [[nodiscard]] TFormat* SelectedFormat() const;

  TFileTypesView& m_View;
  TDataStorage& m_Catalogue;
  TCategoryLess m_Less;
  TCheckTree m_Tree;
  bool m_Advanced = false;  // TypesCheckBoxShowAdvanced is ticked
};

}  // namespace salvora
