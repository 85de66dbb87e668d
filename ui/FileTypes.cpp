// SPDX-License-Identifier: GPL-3.0-or-later
// The file types page without a toolkit.
#include "ui/FileTypes.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace salvora {

// Shows the catalogue's formats as a check tree under sorted categories and carries the user's
// ticks and edits back into the catalogue. The tree holds plain pointers to the formats and the
// view knows nodes by number, so a change to the set of formats or to a category rebuilds the tree
// and shows it anew. Handlers that change a format also mark the catalogue as modified.
std::string FormatCaption(const TFormat& format) { return format.Title + " (" + format.TypeDescription + ")"; }

TCategoryLess CategoryLess(const std::locale& locale) {
  // The locale is captured by value, so the facets used inside stay alive as long as the returned
  // function does.
  return [locale](const std::string& left, const std::string& right) {
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    std::string a = left;
    std::string b = right;
    ctype.tolower(a.data(), a.data() + a.size());
    ctype.tolower(b.data(), b.data() + b.size());
    const auto& collate = std::use_facet<std::collate<char>>(locale);
    return collate.compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()) < 0;
  };
}

TCategoryLess UserCategoryLess() {
  try {
    return CategoryLess(std::locale(""));
  } catch (const std::runtime_error&) {
    return CategoryLess(std::locale::classic());
  }
}

std::vector<std::string> TreeCategories(const TFormatsList& formats, const TCategoryLess& less) {
  std::vector<std::string> names;  // ascending, no two equal by `less`
  for (int i = 0; i < formats.Count(); ++i) {
    const std::string& category = formats[i].Category;
    const auto at = std::lower_bound(names.begin(), names.end(), category, less);
    // lower_bound found the first name not less than category; if category is not less than it
    // either, the two are equal. With "Images", "audio", "images" the third is skipped, and the
    // result is "Images", "audio".
    if (at != names.end() && !less(category, *at)) continue;  // the first spelling stays
    names.insert(at, category);
  }
  std::reverse(names.begin(), names.end());
  return names;
}

void BuildFormatTree(TCheckTree& tree, TFormatsList& formats, const TCategoryLess& less) {
  tree.Clear();
  std::vector<std::string> categories = TreeCategories(formats, less);
  // InsertFirstTopLevel puts each new node on top, so the name inserted last ends up first.
  // Inserting in ascending order thus yields the descending display order.
  std::reverse(categories.begin(), categories.end());  // ascending: each goes in first
  std::vector<std::pair<std::string, TCheckTree::TNode>> nodes;
  for (const std::string& category : categories) nodes.emplace_back(category, tree.InsertFirstTopLevel(category));
  for (int i = 0; i < formats.Count(); ++i) {
    TFormat& format = formats[i];
    // Equality has to come from less, as in TreeCategories; a plain comparison would miss "images"
    // under "Images". A match exists because the categories were gathered from these same formats,
    // which is why the result is used without an end check.
    const auto category = std::find_if(nodes.begin(), nodes.end(), [&](const auto& entry) {
      return !less(entry.first, format.Category) && !less(format.Category, entry.first);
    });
    const TCheckTree::TNode node = tree.AppendChild(category->second, FormatCaption(format), &format);
    // AppendChild leaves the ancestors alone; SetState is what gives the category its box and
    // keeps it in step with each added format.
    tree.SetState(node, format.Search ? kTicked : kUnticked);
  }
}

TFileTypesPage::TFileTypesPage(TFileTypesView& view, TDataStorage& catalogue, TCategoryLess less)
    : m_View(view), m_Catalogue(catalogue), m_Less(std::move(less)) {}

void TFileTypesPage::ReloadFileFormats() {
  BuildFormatTree(m_Tree, m_Catalogue.Formats, m_Less);
  m_View.ShowTree(m_Tree);
  TypesTreeViewSelectionChange();
}

void TFileTypesPage::TypesCheckBoxShowAdvancedClick(bool ticked) {
  // Must come before ModifyDeleteEnabled, which reads this field.
  m_Advanced = ticked;
  m_View.SetTreeNarrow(ticked);
  const bool modifyDelete = ModifyDeleteEnabled();
  m_View.SetButtons(ticked, modifyDelete, modifyDelete);
}

void TFileTypesPage::TypesTreeViewSelectionChange() { m_View.SetModifyDeleteEnabled(ModifyDeleteEnabled()); }

bool TFileTypesPage::ModifyDeleteEnabled() const { return m_Advanced && SelectedFormat() != nullptr; }

void TFileTypesPage::PressBox(TCheckTree::TNode node) {
  if (node == TCheckTree::kNone) return;
  // Only the tree changes here; the formats' Search values follow in TypesTreeViewClick.
  m_Tree.PressBox(node);
  m_View.UpdateTree(m_Tree);
}

void TFileTypesPage::TypesTreeViewClick() {
  bool anyFormat = false;
  for (const TCheckTree::TNode node : m_Tree.InTreeOrder()) {
    TFormat* format = m_Tree.Format(node);
    if (format == nullptr) continue;
    format->Search = m_Tree.State(node) == kTicked;
    anyFormat = true;
  }
  if (anyFormat) m_Catalogue.Modified = true;
  TypesTreeViewSelectionChange();
}

TFormat* TFileTypesPage::SelectedFormat() const {
  const TCheckTree::TNode node = m_View.SelectedNode();
  // The upper bound keeps a node number beyond the current tree from making Format throw.
  if (node == TCheckTree::kNone || node >= m_Tree.Count()) return nullptr;
  return m_Tree.Format(node);
}

void TFileTypesPage::TypesAdvButtonAddClick() {
  // The page owns the new format until OK hands it to the catalogue; on cancel it is destroyed
  // here.
  auto format = std::make_unique<TFormat>();
  if (m_View.EditFormatProperties(*format)) {
    m_Catalogue.Formats.Add(std::move(format));
    ReloadFileFormats();
    m_Catalogue.Modified = true;
  }
  m_View.FocusTree();
  TypesTreeViewSelectionChange();  // focus may have selected a node
}

void TFileTypesPage::TypesAdvButtonModifyClick() {
  TFormat* format = SelectedFormat();
  if (format == nullptr) return;
  // A copy, since the dialog writes into the format itself and the old category would be lost.
  const std::string category = format->Category;
  if (m_View.EditFormatProperties(*format)) {
    const TCheckTree::TNode node = m_Tree.NodeOf(format);
    m_Tree.SetCaption(node, FormatCaption(*format));
    m_Tree.SetState(node, format->Search ? kTicked : kUnticked);
    // The comparison is exact, so a mere change of letter case also rebuilds the tree, as the
    // category's shown spelling may depend on this format.
    if (format->Category != category) {
      ReloadFileFormats();
    } else {
      m_View.UpdateTree(m_Tree);
    }
    m_Catalogue.Modified = true;
  }
  m_View.FocusTree();
  TypesTreeViewSelectionChange();  // focus may have selected a node
}

void TFileTypesPage::TypesAdvButtonDeleteClick() {
  TFormat* format = SelectedFormat();
  if (format == nullptr) return;
  if (m_View.ConfirmDelete("Do you really want to remove \"" + format->Title + "\" file format?")) {
    // Holding the removed format keeps the old tree's pointer to it valid until the rebuild on the
    // next line has replaced it.
    std::unique_ptr<TFormat> removed = m_Catalogue.Formats.Remove(format);
    ReloadFileFormats();  // no node refers to the removed format any more
    m_Catalogue.Modified = true;
  }
  m_View.FocusTree();
  TypesTreeViewSelectionChange();  // focus may have selected a node
}

}  // namespace salvora
