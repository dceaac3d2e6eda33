#pragma once

// The spell checker behind the spelling commands, as a small interface so that another platform's
// checker can stand in for the Hunspell one.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kolvane {

// What the checker proposes for an error; the values are those of the Windows checker.
enum class CorrectiveAction { None = 0, GetSuggestions = 1, Replace = 2, Delete = 3 };

// One error in a checked text; start and length count UTF-16 code units.
struct SpellingError {
  std::size_t start = 0;
  std::size_t length = 0;
  CorrectiveAction action = CorrectiveAction::None;
  std::string replacement;  // for CorrectiveAction::Replace
};

class SpellChecker {
 public:
  virtual ~SpellChecker() = default;
  // Every error of a text, in text order.
  virtual Result<std::vector<SpellingError>> check(std::string_view text) = 0;
  // Candidates for a word, best first.
  virtual Result<std::vector<std::string>> suggest(std::string_view word) = 0;
  // Adds a word to the user's dictionary for good.
  virtual Status add(std::string_view word) = 0;
};

}  // namespace kolvane
