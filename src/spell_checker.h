#pragma once

// The spell checker behind the spelling commands, as a small interface so that another platform's
// checker can stand in for the Hunspell one.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A value or the checker's error text.
template <typename T>
struct SpellOutcome {
  std::optional<T> value;
  std::string error;

  static SpellOutcome success(T v) { return {std::move(v), {}}; }
  static SpellOutcome failure(std::string text) { return {std::nullopt, std::move(text)}; }
  bool ok() const { return value.has_value(); }
};

class SpellChecker {
 public:
  virtual ~SpellChecker() = default;
  // Every error of a text, in text order.
  virtual SpellOutcome<std::vector<SpellingError>> check(std::string_view text) = 0;
  // Candidates for a word, best first.
  virtual SpellOutcome<std::vector<std::string>> suggest(std::string_view word) = 0;
  // Adds a word to the user's dictionary for good; the error text, or none.
  virtual std::optional<std::string> add(std::string_view word) = 0;
};

}  // namespace kolvane
