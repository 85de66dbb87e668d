// SPDX-License-Identifier: GPL-3.0-or-later
// The file types page's rules: the check tree, the order of the tree, the
// click, and Add, Modify and Delete through a scripted dialog.
#include "ui/FileTypes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/FileDetection.h"
#include "ui/FormatProps.h"

namespace salvora {
namespace {

using ::testing::ElementsAre;

// Three categories with two, one and three formats; formats at node 1, 2, 4, 5, 6.
class CheckTreeTest : public ::testing::Test {
 protected:
  // Each top-level insert goes to the front, so inserting C, B, A yields the order A, B, C.
  CheckTreeTest() {
    m_C = m_Tree.InsertFirstTopLevel("C");
    m_B = m_Tree.InsertFirstTopLevel("B");
    m_A = m_Tree.InsertFirstTopLevel("A");
    for (int i = 0; i < 2; ++i) m_Formats.push_back(m_Tree.AppendChild(m_A, "a", nullptr));
    m_Formats.push_back(m_Tree.AppendChild(m_B, "b", nullptr));
    for (int i = 0; i < 3; ++i) m_Formats.push_back(m_Tree.AppendChild(m_C, "c", nullptr));
    // Appended nodes start without a box. Giving each format an empty box also gives its category
    // one, because a parent's state follows its children.
    for (const TCheckTree::TNode node : m_Formats) m_Tree.SetState(node, kUnticked);
  }
  // Lists the states in tree order, parents before their children: A, a, a, B, b, C, c, c, c. In
  // the expected lists 1 is unticked, 2 ticked and 3 partly ticked.
  std::vector<int> States() const {
    std::vector<int> states;
    for (const TCheckTree::TNode node : m_Tree.InTreeOrder()) states.push_back(m_Tree.State(node));
    return states;
  }

  TCheckTree m_Tree;
  TCheckTree::TNode m_A{}, m_B{}, m_C{};
  // Indexes 0 and 1 lie under A, 2 under B, and 3 to 5 under C.
  std::vector<TCheckTree::TNode> m_Formats;
};

// The handles taken in the constructor must still name their nodes after later inserts in front of
// them: m_C went in first, yet ends up last and keeps its three children.
TEST_F(CheckTreeTest, TopLevelNodesGoInFirstAndChildrenLast) {
  EXPECT_THAT(m_Tree.TopLevel(), ElementsAre(m_A, m_B, m_C));
  EXPECT_EQ(m_Tree.Children(m_C).size(), 3u);
  EXPECT_THAT(States(), ElementsAre(1, 1, 1, 1, 1, 1, 1, 1, 1));
}

// The parent is worked out again after each child change: one of three ticked is partly, three of
// three is ticked, and two of three is partly again.
TEST_F(CheckTreeTest, ChildStatesDecideTheParent) {
  m_Tree.SetState(m_Formats[3], kTicked);  // one of C's three
  EXPECT_EQ(m_Tree.State(m_C), kPartlyTicked);
  m_Tree.SetState(m_Formats[4], kTicked);
  m_Tree.SetState(m_Formats[5], kTicked);
  EXPECT_EQ(m_Tree.State(m_C), kTicked);
  m_Tree.SetState(m_Formats[4], kUnticked);
  EXPECT_EQ(m_Tree.State(m_C), kPartlyTicked);
  EXPECT_EQ(m_Tree.State(m_A), kUnticked) << "other categories stay";
}

TEST_F(CheckTreeTest, ParentStateSpreadsToEveryChild) {
  m_Tree.SetState(m_C, kTicked);
  // Position 5 is C and positions 6 to 8 are its formats; A and B with their children keep state
  // 1.
  EXPECT_THAT(States(), ElementsAre(1, 1, 1, 1, 1, 2, 2, 2, 2));
  m_Tree.SetState(m_C, kUnticked);
  EXPECT_THAT(States(), ElementsAre(1, 1, 1, 1, 1, 1, 1, 1, 1));
}

// A press on a category behaves like setting its state, so the new state also reaches its formats.
// Partly ticked steps to unticked, which means a second press is needed to tick the whole
// category.
TEST_F(CheckTreeTest, PressStepsUntickedToTickedAndTheRestToUnticked) {
  m_Tree.PressBox(m_Formats[3]);
  EXPECT_EQ(m_Tree.State(m_Formats[3]), kTicked);
  EXPECT_EQ(m_Tree.State(m_C), kPartlyTicked);
  m_Tree.PressBox(m_C);  // the grey tick unticks every format of the category
  EXPECT_THAT(States(), ElementsAre(1, 1, 1, 1, 1, 1, 1, 1, 1));
  m_Tree.PressBox(m_C);  // an empty category box ticks all of them
  EXPECT_THAT(States(), ElementsAre(1, 1, 1, 1, 1, 2, 2, 2, 2));
  m_Tree.PressBox(m_Formats[5]);
  EXPECT_EQ(m_Tree.State(m_C), kPartlyTicked);
}

TEST(CheckTreeNoBoxTest, NodesWithoutBoxCountAsUntickedAndDoNotStep) {
  TCheckTree tree;
  const TCheckTree::TNode top = tree.InsertFirstTopLevel("top");
  const TCheckTree::TNode plain = tree.AppendChild(top, "plain", nullptr);  // no box
  const TCheckTree::TNode box = tree.AppendChild(top, "box", nullptr);
  EXPECT_EQ(tree.State(top), kNoBox);
  tree.PressBox(top);
  EXPECT_EQ(tree.State(top), kNoBox) << "no box, nothing to step";
  // One child with a box is enough to give the parent a box; its sibling still has none.
  tree.SetState(box, kUnticked);
  EXPECT_EQ(tree.State(top), kUnticked);
  EXPECT_EQ(tree.State(plain), kNoBox);
  tree.SetState(box, kTicked);
  EXPECT_EQ(tree.State(top), kPartlyTicked) << "a child without a box is not ticked";
}

// Builds a catalogue entry for the tests. `search` becomes the tick in the tree, and the
// description appears in brackets after the title; the remaining fields keep their defaults.
TFormat Format(std::string category, std::string title, bool search = false, std::string description = "d") {
  TFormat format;
  format.Category = std::move(category);
  format.Title = std::move(title);
  format.Search = search;
  format.TypeDescription = std::move(description);
  return format;
}

// The classic locale keeps the expected category order the same whatever locale the machine uses.
const TCategoryLess kClassic = CategoryLess(std::locale::classic());

// Six formats give four categories, since "images" and "audio" differ from earlier spellings only
// in case. The heading keeps the spelling met first, and the order runs from Z to A.
TEST(FileTypesTreeTest, CategoriesDescendFoldedFirstSpellingKept) {
  TFormatsList formats;
  for (const char* category : {"Images", "Audio", "images", "Video", "audio", "Documents"}) {
    formats.Add(Format(category, "t"));
  }
  EXPECT_THAT(TreeCategories(formats, kClassic), ElementsAre("Video", "Images", "Documents", "Audio"));
}

TEST(FileTypesTreeTest, FormatsKeepCatalogueOrderUnderTheirCategory) {
  TFormatsList formats;
  formats.Add(Format("Images", "JPEG", true, "JPEG image"));
  formats.Add(Format("Audio", "MP3", false, "MPEG audio"));
  formats.Add(Format("images", "PNG", false, "PNG image"));
  formats.Add(Format("Video", "AVI", true, ""));
  TCheckTree tree;
  BuildFormatTree(tree, formats, kClassic);
  std::vector<std::string> shown;
  for (const TCheckTree::TNode node : tree.InTreeOrder()) {
    shown.push_back(tree.Caption(node) + "=" + std::to_string(tree.State(node)));
  }
  // A caption is the title with the description in brackets, and the brackets stay when the
  // description is empty. Images is 3 because JPEG is ticked and PNG is not.
  EXPECT_THAT(shown, ElementsAre("Video=2", "AVI ()=2", "Images=3", "JPEG (JPEG image)=2", "PNG (PNG image)=1",
                                 "Audio=1", "MP3 (MPEG audio)=1"));
  // In tree order, position 2 is the Images heading and position 4 is PNG, the third format added.
  // The node must point at the catalogue's own entry, not at a copy.
  EXPECT_EQ(tree.Format(tree.InTreeOrder()[4]), &formats[2]);
  EXPECT_EQ(tree.Format(tree.InTreeOrder()[2]), nullptr) << "a category carries no format";
}

// A page over a scripted window.
class TScriptedFileTypesView : public TFileTypesView {
 public:
  // A rebuild drops the selection, so a test that needs a selected row afterwards has to look up
  // its node again.
  void ShowTree(const TCheckTree& tree) override {
    ++Rebuilds;
    Selected = TCheckTree::kNone;
    Shown = Describe(tree);
    // An empty tree has no front element to read, hence the check on the count.
    FirstRow = tree.Count() > 0 ? tree.InTreeOrder().front() : TCheckTree::kNone;
  }
  // Refreshes the texts but leaves Selected and Rebuilds alone, which lets tests tell an update in
  // place from a rebuild.
  void UpdateTree(const TCheckTree& tree) override { Shown = Describe(tree); }
  [[nodiscard]] TCheckTree::TNode SelectedNode() const override { return Selected; }
  void SetTreeNarrow(bool narrow) override { Narrow = narrow; }
  void SetButtons(bool add, bool modify, bool remove) override {
    Add = add;
    Modify = modify;
    Delete = remove;
  }
  void SetModifyDeleteEnabled(bool enabled) override { Modify = Delete = enabled; }
  // The selection made here is not reported to the page, so the page has to read the selected node
  // again after moving the focus if its buttons are to be right.
  void FocusTree() override {
    ++TreeFocused;
    // A native tree that gets the focus without a selection selects its first row.
    if (FocusSelectsFirstRow && Selected == TCheckTree::kNone) Selected = FirstRow;
  }
  [[nodiscard]] bool ConfirmDelete(const std::string& question) override {
    Questions.push_back(question);
    return DeleteAnswer;
  }
  // Counts the dialog even when it is cancelled. With a script set, the format is edited in place
  // and the answer is OK.
  [[nodiscard]] bool EditFormatProperties(TFormat& format) override {
    ++Dialogs;
    if (!Edit) return false;
    Edit(format);
    return true;
  }

  // Copies captions and states into strings, so Shown remains a snapshot of the tree at the moment
  // of the call.
  static std::vector<std::string> Describe(const TCheckTree& tree) {
    std::vector<std::string> lines;
    for (const TCheckTree::TNode node : tree.InTreeOrder()) {
      lines.push_back(tree.Caption(node) + "=" + std::to_string(tree.State(node)));
    }
    return lines;
  }

  std::vector<std::string> Shown;
  // Tests write this directly, which raises no event; they call the page's handler themselves when
  // one is wanted.
  TCheckTree::TNode Selected = TCheckTree::kNone;
  TCheckTree::TNode FirstRow = TCheckTree::kNone;
  bool FocusSelectsFirstRow = false;
  bool Narrow = false, Add = false, Modify = false, Delete = false;
  int Rebuilds = 0, TreeFocused = 0, Dialogs = 0;
  bool DeleteAnswer = false;
  std::vector<std::string> Questions;
  std::function<void(TFormat&)> Edit;  // empty: the dialog is cancelled
};

class FileTypesPageTest : public ::testing::Test {
 protected:
  // Loads two Images formats, one ticked and one not, and one ticked Audio format, so the first
  // tree shows Images partly ticked and Audio ticked.
  FileTypesPageTest() {
    m_Catalogue.Formats.Add(Format("Images", "JPEG", true, "JPEG image"));
    m_Catalogue.Formats.Add(Format("Images", "PNG", false, "PNG image"));
    m_Catalogue.Formats.Add(Format("Audio", "MP3", true, "MPEG audio"));
    m_Page.ReloadFileFormats();
  }
  // The node captioned `caption`.
  TCheckTree::TNode Node(const std::string& caption) const {
    // The caption must match in full, description included. An unknown caption gives kNone, which
    // looks the same as no selection.
    for (const TCheckTree::TNode node : m_Page.Tree().InTreeOrder()) {
      if (m_Page.Tree().Caption(node) == caption) return node;
    }
    return TCheckTree::kNone;
  }

  TDataStorage m_Catalogue;
  TScriptedFileTypesView m_View;
  // Declared last because members are initialised in declaration order and the page is built from
  // the view and the catalogue.
  TFileTypesPage m_Page{m_View, m_Catalogue, kClassic};
};

TEST_F(FileTypesPageTest, AdvancedBoxSetsTheTreeWidthAndTheButtons) {
  m_Page.TypesCheckBoxShowAdvancedClick(true);
  EXPECT_TRUE(m_View.Narrow);
  EXPECT_TRUE(m_View.Add);
  EXPECT_FALSE(m_View.Modify || m_View.Delete) << "no format is selected";
  m_Page.TypesCheckBoxShowAdvancedClick(false);
  EXPECT_FALSE(m_View.Narrow);
  EXPECT_FALSE(m_View.Add || m_View.Modify || m_View.Delete);
  // Only the view's selection changes here; the page has to pick it up when the advanced box is
  // ticked next.
  m_View.Selected = Node("PNG (PNG image)");
  m_Page.TypesCheckBoxShowAdvancedClick(true);
  EXPECT_TRUE(m_View.Add && m_View.Modify && m_View.Delete);
}

// Modify and Delete are enabled exactly while a format's row is selected in
// advanced mode, whatever changed the selection or the tree.
TEST_F(FileTypesPageTest, ModifyAndDeleteFollowTheSelectedRowAfterEveryChange) {
  m_View.FocusSelectsFirstRow = true;
  m_View.DeleteAnswer = true;
  // Acts like a selection moved by the keyboard: the selection event alone, without a click.
  const auto select = [this](const std::string& caption) {
    m_View.Selected = Node(caption);
    m_Page.TypesTreeViewSelectionChange();
  };
  // The steps run in order on one page and build on each other. Selection, catalogue and the
  // dialog script in Edit carry over from one step to the next, so moving a step changes what
  // later ones test.
  struct TStep {
    const char* What;
    std::function<void()> Act;
    bool Enabled;
  } steps[] = {
      {"advanced box ticked, nothing selected", [&] { m_Page.TypesCheckBoxShowAdvancedClick(true); }, false},
      {"a category selected", [&] { select("Images"); }, false},
      {"a format selected", [&] { select("JPEG (JPEG image)"); }, true},
      {"a category selected by the keyboard", [&] { select("Audio"); }, false},
      {"a format clicked", [&] { m_View.Selected = Node("MP3 (MPEG audio)"); m_Page.TypesTreeViewClick(); }, true},
      {"a category clicked", [&] { m_View.Selected = Node("Images"); m_Page.TypesTreeViewClick(); }, false},
      {"advanced box unticked on a format", [&] {
         select("PNG (PNG image)");
         m_Page.TypesCheckBoxShowAdvancedClick(false);
       }, false},
      {"a format clicked without advanced controls", [&] { m_Page.TypesTreeViewClick(); }, false},
      {"advanced box ticked on a format", [&] { m_Page.TypesCheckBoxShowAdvancedClick(true); }, true},
      {"Add cancelled", [&] { m_Page.TypesAdvButtonAddClick(); }, true},
      {"Add: the rebuilt tree's focus selects the top category", [&] {
         // The new format keeps its default category, so the tree is rebuilt and loses its
         // selection. The focus then selects the first row, a category, and both buttons must go
         // off. Until this step Edit was empty, which is why the Add before it counted as
         // cancelled.
         m_View.Edit = [](TFormat& format) { format.Title = "GIF"; };
         m_Page.TypesAdvButtonAddClick();
       }, false},
      {"Modify in the same category keeps the format selected", [&] {
         // The new format has an empty description, hence the empty brackets in its caption.
         select("GIF ()");
         m_View.Edit = [](TFormat& format) { format.Title = "GIF87"; };
         m_Page.TypesAdvButtonModifyClick();
       }, true},
      {"Modify into another category rebuilds", [&] {
         // The format renamed in the step before is still selected. Its category changes from the
         // default to Images, so this time the tree is rebuilt and the selection is lost.
         m_View.Edit = [](TFormat& format) { format.Category = "Images"; };
         m_Page.TypesAdvButtonModifyClick();
       }, false},
      {"Delete rebuilds", [&] {
         select("PNG (PNG image)");
         m_Page.TypesAdvButtonDeleteClick();
       }, false},
  };
  // The page's own answer is checked next to both of the view's buttons, so the two sides cannot
  // drift apart unnoticed.
  for (const TStep& step : steps) {
    step.Act();
    EXPECT_EQ(m_View.Modify, step.Enabled) << step.What;
    EXPECT_EQ(m_View.Delete, step.Enabled) << step.What;
    EXPECT_EQ(m_Page.ModifyDeleteEnabled(), step.Enabled) << step.What;
  }
  EXPECT_EQ(m_Catalogue.Formats.Count(), 3) << "GIF87 added, PNG deleted";
}

TEST_F(FileTypesPageTest, ClickCopiesEveryBoxIntoSearchAndMarksTheCatalogue) {
  EXPECT_THAT(m_View.Shown, ElementsAre("Images=3", "JPEG (JPEG image)=2", "PNG (PNG image)=1", "Audio=2",
                                        "MP3 (MPEG audio)=2"));
  // The press has to come before the click, since the click is what carries the box states into
  // Search. Images goes from partly ticked to unticked, which clears JPEG; PNG was already clear.
  m_Page.PressBox(Node("Images"));  // the grey tick unticks the category
  m_View.Selected = Node("Images");
  m_Page.TypesTreeViewClick();
  EXPECT_FALSE(m_Catalogue.Formats[0].Search);
  EXPECT_FALSE(m_Catalogue.Formats[1].Search);
  EXPECT_TRUE(m_Catalogue.Formats[2].Search);
  EXPECT_TRUE(m_Catalogue.Modified);
  EXPECT_FALSE(m_View.Modify) << "a category is selected";
  m_Page.TypesCheckBoxShowAdvancedClick(true);
  m_View.Selected = Node("MP3 (MPEG audio)");
  m_Page.TypesTreeViewClick();
  EXPECT_TRUE(m_View.Modify && m_View.Delete);
}

// The mark is set without comparing old and new values, so a click that alters no box still counts
// as a modification.
TEST_F(FileTypesPageTest, ClickWithoutAChangeStillMarksTheCatalogue) {
  m_Page.TypesTreeViewClick();
  EXPECT_TRUE(m_Catalogue.Modified);
}

TEST(FileTypesEmptyPageTest, EmptyCatalogueGivesAnEmptyTreeAndOnlyAddWorks) {
  TDataStorage catalogue;
  TScriptedFileTypesView view;
  TFileTypesPage page(view, catalogue, kClassic);
  page.ReloadFileFormats();
  EXPECT_TRUE(view.Shown.empty());
  page.TypesTreeViewClick();
  EXPECT_FALSE(catalogue.Modified) << "no format, nothing to copy";
  page.TypesAdvButtonModifyClick();
  page.TypesAdvButtonDeleteClick();
  EXPECT_EQ(view.Dialogs, 0);
  EXPECT_TRUE(view.Questions.empty());
  // A script that does nothing differs from an empty one: it means OK with the values unchanged,
  // so the format is added with its defaults.
  view.Edit = [](TFormat&) {};  // OK with the new format's values
  page.TypesAdvButtonAddClick();
  ASSERT_EQ(catalogue.Formats.Count(), 1);
  EXPECT_THAT(view.Shown, ElementsAre("Miscelaneous=1", "Untitled ()=1"));
  EXPECT_TRUE(catalogue.Modified);
  // Only Add moved the focus. Modify and Delete without a selected format end before any dialog,
  // question or focus change.
  EXPECT_EQ(view.TreeFocused, 1);
}

// The new format goes to the end of the catalogue, index 3, yet is shown right after PNG: "images"
// folds into the Images heading, and the tree groups by category first. Images stays at 3 because
// PNG is still unticked.
TEST_F(FileTypesPageTest, AddAppendsAtTheEndOfItsCategory) {
  m_View.Edit = [](TFormat& format) {
    format.Category = "images";
    format.Title = "GIF";
    format.Search = true;
  };
  m_Page.TypesAdvButtonAddClick();
  EXPECT_EQ(m_Catalogue.Formats[3].Title, "GIF");
  EXPECT_THAT(m_View.Shown, ElementsAre("Images=3", "JPEG (JPEG image)=2", "PNG (PNG image)=1", "GIF ()=2",
                                        "Audio=2", "MP3 (MPEG audio)=2"));
}

TEST_F(FileTypesPageTest, CancelledDialogsAndNoToDeleteChangeNothing) {
  m_View.Selected = Node("PNG (PNG image)");
  // Edit is empty in this test, so both Add and Modify open the dialog and get a cancel.
  m_Page.TypesAdvButtonAddClick();
  m_Page.TypesAdvButtonModifyClick();
  m_View.DeleteAnswer = false;
  m_Page.TypesAdvButtonDeleteClick();
  EXPECT_EQ(m_Catalogue.Formats.Count(), 3);
  EXPECT_FALSE(m_Catalogue.Modified);
  // Add and Modify account for the two dialogs; Delete asks its question instead.
  EXPECT_EQ(m_View.Dialogs, 2);
  EXPECT_THAT(m_View.Questions, ElementsAre("Do you really want to remove \"PNG\" file format?"));
  EXPECT_EQ(m_View.TreeFocused, 3) << "the tree gets the focus after each";
}

TEST_F(FileTypesPageTest, ModifyRebuildsOnlyWhenTheCategoryChanged) {
  m_View.Selected = Node("PNG (PNG image)");
  const int rebuilds = m_View.Rebuilds;
  // The category is left out on purpose: title, extension and tick may all change without moving
  // the node.
  m_View.Edit = [](TFormat& format) {
    format.Title = "Portable";
    format.FileExtension = "png2";
    format.Search = true;
  };
  m_Page.TypesAdvButtonModifyClick();
  EXPECT_EQ(m_View.Rebuilds, rebuilds) << "same category: the node keeps its place and icon";
  // The new tick reaches the tree as well: with both its formats ticked, Images goes from 3 to 2.
  EXPECT_THAT(m_View.Shown, ElementsAre("Images=2", "JPEG (JPEG image)=2", "Portable (PNG image)=2", "Audio=2",
                                        "MP3 (MPEG audio)=2"));
  EXPECT_TRUE(m_Catalogue.Modified);
  m_View.Selected = Node("Portable (PNG image)");
  m_View.Edit = [](TFormat& format) { format.Category = "Audio"; };
  m_Page.TypesAdvButtonModifyClick();
  EXPECT_EQ(m_View.Rebuilds, rebuilds + 1);
  // Catalogue order decides the place within a category. The moved format is still entry 1 and MP3
  // entry 2, so it comes first under Audio.
  EXPECT_THAT(m_View.Shown, ElementsAre("Images=2", "JPEG (JPEG image)=2", "Audio=2", "Portable (PNG image)=2",
                                        "MP3 (MPEG audio)=2"));
  m_View.Selected = Node("Portable (PNG image)");
  // The tree folds case when grouping, but the check for a changed category compares exactly. A
  // rebuild is needed because a heading shows the first spelling in the catalogue, and this format
  // comes before MP3.
  m_View.Edit = [](TFormat& format) { format.Category = "audio"; };  // case counts
  m_Page.TypesAdvButtonModifyClick();
  EXPECT_EQ(m_View.Rebuilds, rebuilds + 2);
}

TEST_F(FileTypesPageTest, DeleteRemovesTheFormatAndRebuilds) {
  m_View.Selected = Node("JPEG (JPEG image)");
  m_View.DeleteAnswer = true;
  m_Page.TypesAdvButtonDeleteClick();
  ASSERT_EQ(m_Catalogue.Formats.Count(), 2);
  // Later entries move up by one after the removal, so PNG is now at index 0.
  EXPECT_EQ(m_Catalogue.Formats[0].Title, "PNG");
  EXPECT_THAT(m_View.Shown, ElementsAre("Images=1", "PNG (PNG image)=1", "Audio=2", "MP3 (MPEG audio)=2"));
  EXPECT_TRUE(m_Catalogue.Modified);
  // DeleteAnswer is still true here, so the unchanged count does not come from a refused question.
  m_View.Selected = Node("Images");
  m_Page.TypesAdvButtonDeleteClick();
  EXPECT_EQ(m_Catalogue.Formats.Count(), 2) << "a category is no format";
}

// The eight values are category, title, order as text, extension, description, file prefix, search
// flag and script, in that order.
TEST(FormatPropsTest, NewFormatShowsTheDefaults) {
  EXPECT_EQ(FormatPropsFromFormat(TFormat{}),
            (TFormatPropsValues{"Miscelaneous", "Untitled", "0", "UNKNOWN", "", "file", false, ""}));
}

TEST(FormatPropsTest, ScriptBreaksShowAsLinesAndComeBackAsCrLf) {
  // CR LF, a lone CR and a lone LF each turn into one line break; CR LF must not become two.
  EXPECT_EQ(ScriptForEditor("a\r\nb\rc\nd"), "a\nb\nc\nd");
  EXPECT_EQ(ScriptFromEditor("a\nb"), "a\r\nb") << "nothing after the last line";
  // Only scripts whose breaks are all CR LF survive the round trip unchanged, since the way back
  // writes every break as CR LF. Blank lines and a final break are kept.
  for (const char* stored : {"0=#1\r\n1=#2", "", "one", "a\r\n\r\nb", "a\r\n"}) {
    EXPECT_EQ(ScriptFromEditor(ScriptForEditor(stored)), stored) << "untouched CR LF scripts come back as they were";
  }
}

TEST(FormatPropsTest, ScriptCheckLineTellsWhatTheStoredScriptWillHold) {
  struct TCase {
    const char* Typed;
    const char* Shown;
  } cases[] = {
      {"", "0 lines, no malformed entry"},
      {"0=#71\n1=#73", "2 lines, no malformed entry"},
      {"0=#71\n\n0=#1,1=#2, q=#3", "3 lines; line 3, entry 3: offset is not a number"},
      {"0=#71,1=#", "1 line; line 1, entry 2: no value after \"#\""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ScriptCheckLine(c.Typed), c.Shown) << c.Typed;
    // OK stores the lines joined by CR LF; the catalogue's check reads them alike.
    EXPECT_EQ(ScriptCheckLine(c.Typed), DescribeScriptCheck(CheckScript(ScriptFromEditor(c.Typed)))) << c.Typed;
  }
}

TEST(FormatPropsTest, OkRefusesAnEmptyReservedOrRepeatedTitleAndSaysWhy) {
  TFormatsList formats;
  // The reference is used after the next Add, so the list must keep existing entries in place
  // while it grows.
  const TFormat& jpeg = formats.Add(Format("Images", "JPEG", true, "JPEG image"));
  formats.Add(Format("Images", "PNG", false, "PNG image"));
  const TFormat added;  // Add: not in the catalogue yet
  // Edited is the format the dialog is open for, and its own title is no clash. An empty Refusal
  // means the title is accepted.
  struct TCase {
    const char* Title;
    const TFormat* Edited;
    const char* Refusal;
  } cases[] = {
      {"GIF", &added, ""},
      {"JPEG", &jpeg, ""},  // Modify keeps its own title
      {"jpeg", &jpeg, ""},
      {"", &added, "Type a title for the file format: the catalogue file knows each format by its title."},
      {"   ", &jpeg, "Type a title for the file format: the catalogue file knows each format by its title."},
      {"two\nlines", &added, "The file format title must be one line."},
      {"options", &added,
       "\"options\" cannot be a file format title: the catalogue file would not read the format back."},
      {";", &added, "\";\" cannot be a file format title: the catalogue file would not read the format back."},
      {"PNG", &added,
       "The file format \"PNG\" already has this title. Titles that differ only in letter case or in spaces around "
       "them are the same in the catalogue file."},
      {" png ", &jpeg,
       "The file format \"PNG\" already has this title. Titles that differ only in letter case or in spaces around "
       "them are the same in the catalogue file."},
  };
  // Titles are compared without case and outer spaces: " png " for JPEG clashes with PNG, while
  // "jpeg" for JPEG itself passes.
  for (const TCase& c : cases) EXPECT_EQ(TitleRefusal(c.Title, formats, c.Edited), c.Refusal) << c.Title;
  EXPECT_STREQ(kTitleRefusalCaption, "Warning");
}

TEST(FormatPropsTest, OkWritesAllEightValues) {
  TFormat format;
  // The script is given with the editor's plain line breaks and must be stored with CR LF, as the
  // ScanBytes check below shows.
  ApplyFormatProps({"Images", "GIF", "-5", "gif", "GIF image", "pic", true, "0=#71\n1=#73"}, format);
  EXPECT_EQ(format.Category, "Images");
  EXPECT_EQ(format.Title, "GIF");
  EXPECT_EQ(format.Order, -5);
  EXPECT_EQ(format.FileExtension, "gif");
  EXPECT_EQ(format.TypeDescription, "GIF image");
  EXPECT_EQ(format.FilePrefix, "pic");
  EXPECT_TRUE(format.Search);
  EXPECT_EQ(format.ScanBytes, "0=#71\r\n1=#73");
  // A text that is no whole number stores 0. The format still holds -5 from above, so the first
  // round shows that the old order is replaced, not kept.
  for (const char* order : {"", "-", "1,5", "x"}) {
    ApplyFormatProps({"", "", order, "", "", "", false, ""}, format);
    EXPECT_EQ(format.Order, 0) << order;
  }
}

}  // namespace
}  // namespace salvora
