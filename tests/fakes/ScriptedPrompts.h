// SPDX-License-Identifier: GPL-3.0-or-later
// What a recovery run asks, answered from a script for tests.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "recovery/RecoveryRun.h"

namespace salvora::test {

/// Answers questions from a script (Dismissed once it runs out) and records
/// every warning and question.
class TScriptedPrompts : public TUserPrompts {
 public:
  void Warn(const std::string& text) override { Warnings.push_back(text); }
  TAnswer ConfirmYesNo(const std::string& text) override {
    Questions.push_back(text);
    if (Answers.empty()) {
      return TAnswer::Dismissed;
    }
    const TAnswer answer = Answers.front();
    Answers.pop_front();
    return answer;
  }

  std::deque<TAnswer> Answers;
  std::vector<std::string> Warnings;
  std::vector<std::string> Questions;
};

}  // namespace salvora::test
