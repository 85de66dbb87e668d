// SPDX-License-Identifier: GPL-3.0-or-later
// A tree of check boxes that spread down and are recomputed up.
#include "ui/CheckTree.h"

#include <algorithm>
#include <stdexcept>

namespace salvora {

// Keeps the nodes in one vector and uses their positions as handles, so nodes are only appended
// and the order of top-level nodes lives in a separate list. A state change runs down through the
// descendants first and then up through the ancestors, which derive theirs from their direct
// children.
void TCheckTree::Clear() {
  m_Nodes.clear();
  m_TopLevel.clear();
}

TCheckTree::TNode TCheckTree::InsertFirstTopLevel(std::string caption, int state) {
  const TNode node = Count();
  m_Nodes.push_back(TNodeData{std::move(caption), state, nullptr, kNone, {}});
  m_TopLevel.insert(m_TopLevel.begin(), node);
  return node;
}

TCheckTree::TNode TCheckTree::AppendChild(TNode parent, std::string caption, TFormat* format, int state) {
  if (parent < 0 || parent >= Count()) throw std::out_of_range("no such parent node");
  const TNode node = Count();
  m_Nodes.push_back(TNodeData{std::move(caption), state, format, parent, {}});
  // The parent is looked up only now, because the push_back above may have moved all nodes in
  // memory.
  m_Nodes[Index(parent)].Children.push_back(node);
  return node;
}

void TCheckTree::SpreadDown(TNode node, int state) {
  TNodeData& data = m_Nodes.at(Index(node));
  // A node with the ignored state keeps it, but the walk still reaches its children.
  if (data.State != kIgnoredState) data.State = state;
  for (const TNode child : data.Children) SpreadDown(child, state);
}

void TCheckTree::RecomputeUp(TNode node) {
  for (TNode parent = Parent(node); parent != kNone; parent = Parent(parent)) {
    TNodeData& data = m_Nodes[Index(parent)];
    if (data.State == kIgnoredState) continue;
    const auto& children = data.Children;
    // A child with the ignored state is neither unticked nor ticked, so it makes its parent partly
    // ticked. So does a mix such as one ticked child and one without a box.
    const bool allUnticked = std::all_of(children.begin(), children.end(), [this](TNode child) {
      const int state = State(child);
      return state == kUnticked || state == kNoBox;
    });
    const bool allTicked =
        std::all_of(children.begin(), children.end(), [this](TNode child) { return State(child) == kTicked; });
    data.State = allUnticked ? kUnticked : allTicked ? kTicked : kPartlyTicked;
  }
}

void TCheckTree::SetState(TNode node, int state) {
  // Down before up: RecomputeUp starts at the parent and reads the states that SpreadDown has just
  // set.
  SpreadDown(node, state);
  RecomputeUp(node);
}

void TCheckTree::PressBox(TNode node) {
  switch (State(node)) {
    case kUnticked:
      SetState(node, kTicked);
      break;
    case kTicked:
    case kPartlyTicked:
      SetState(node, kUnticked);
      break;
    default:
      break;
  }
}

std::vector<TCheckTree::TNode> TCheckTree::InTreeOrder() const {
  std::vector<TNode> order;
  order.reserve(m_Nodes.size());
  for (const TNode top : m_TopLevel) {
    order.push_back(top);
    for (const TNode child : Children(top)) order.push_back(child);
  }
  return order;
}

TCheckTree::TNode TCheckTree::NodeOf(const TFormat* format) const {
  for (TNode node = 0; node < Count(); ++node) {
    // The null test keeps a null argument from matching category nodes, whose Format is null too.
    if (format != nullptr && m_Nodes[Index(node)].Format == format) return node;
  }
  return kNone;
}

}  // namespace salvora
