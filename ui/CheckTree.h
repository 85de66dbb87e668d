// SPDX-License-Identifier: GPL-3.0-or-later
// A tree whose nodes carry check boxes that spread their state down to every
// node below and are recomputed up from the nodes below.
#pragma once

#include <string>
#include <vector>

namespace salvora {

struct TFormat;

/// Box states of a node.
inline constexpr int kNoBox = -1;
inline constexpr int kUnticked = 1;
inline constexpr int kTicked = 2;
inline constexpr int kPartlyTicked = 3;

/// The check tree of the file types page, without a toolkit: nodes in display
/// order, each with a caption, a box state and, for a format node, the format
/// it refers to (not owned; the page edits it through the tree).
class TCheckTree {
 public:
  using TNode = int;  // an index that stays valid until Clear()
  static constexpr TNode kNone = -1;

  void Clear();
  /// A new top-level node placed before every other top-level node.
  TNode InsertFirstTopLevel(std::string caption, int state = kNoBox);
  /// A new node after the last child of `parent`.
  TNode AppendChild(TNode parent, std::string caption, TFormat* format, int state = kNoBox);

  /// Gives `state` (kUnticked or kTicked) to `node` and to every node below it
  /// whose state is not kIgnoredState, then recomputes every node above it
  /// from its children: kUnticked when every child is unticked or has no
  /// box, kTicked when every child is ticked, kPartlyTicked otherwise. The
  /// recomputed nodes do not spread their state down again.
  void SetState(TNode node, int state);
  /// A press on the node's box: unticked becomes ticked, ticked and partly
  /// ticked become unticked, spreading as SetState does. A node without a box
  /// does not change.
  void PressBox(TNode node);

  /// The state no propagation gives to or takes from a node.
  static constexpr int kIgnoredState = 0;

  [[nodiscard]] int Count() const noexcept { return static_cast<int>(m_Nodes.size()); }
  [[nodiscard]] int State(TNode node) const { return m_Nodes.at(Index(node)).State; }
  [[nodiscard]] const std::string& Caption(TNode node) const { return m_Nodes.at(Index(node)).Caption; }
  void SetCaption(TNode node, std::string caption) { m_Nodes.at(Index(node)).Caption = std::move(caption); }
  [[nodiscard]] TFormat* Format(TNode node) const { return m_Nodes.at(Index(node)).Format; }
  [[nodiscard]] TNode Parent(TNode node) const { return m_Nodes.at(Index(node)).Parent; }
  [[nodiscard]] const std::vector<TNode>& Children(TNode node) const { return m_Nodes.at(Index(node)).Children; }
  [[nodiscard]] const std::vector<TNode>& TopLevel() const noexcept { return m_TopLevel; }
  /// Every node in tree order: each top-level node followed by its children.
  [[nodiscard]] std::vector<TNode> InTreeOrder() const;
  /// The node that refers to `format`; kNone when none does.
  [[nodiscard]] TNode NodeOf(const TFormat* format) const;

 private:
  struct TNodeData {
    std::string Caption;
    int State = kNoBox;
    TFormat* Format = nullptr;
    TNode Parent = kNone;
    std::vector<TNode> Children;
  };
  [[nodiscard]] static std::size_t Index(TNode node) { return static_cast<std::size_t>(node); }
  void SpreadDown(TNode node, int state);
  void RecomputeUp(TNode node);

  std::vector<TNodeData> m_Nodes;
  std::vector<TNode> m_TopLevel;
};

}  // namespace salvora
