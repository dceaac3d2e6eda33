#pragma once

// Polish spell checking for the interface: word validity with suggestions, the user's
// dictionary, and autocorrection of the word being typed.
//
// Opening the dictionary and some suggestions take long enough to stall the window, so one
// checker per process is opened in the background at start and shared under a lock, and the
// commands run off the event loop, one at a time in the order asked; they wait for the opening.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "spell/spell_checker.h"

namespace kolvane {

inline constexpr std::size_t kMaxSuggestions = 5;
// Longer than any word of a language; a user's word is loaded at every start.
inline constexpr std::size_t kMaxDictionaryWordLength = 100;
inline constexpr std::size_t kMaxAutocorrectDistance = 2;

// The answer of `get_spell_suggestions`.
struct SpellCheckResult {
  bool is_valid = false;
  std::vector<std::string> suggestions;
};

nlohmann::ordered_json serialize_spell_check_result(const SpellCheckResult& result);
inline void to_json(nlohmann::ordered_json& out, const SpellCheckResult& result) {
  out = serialize_spell_check_result(result);
}

class SpellService {
 public:
  // Opens a checker, or answers none with the reason in its argument.
  using Opener = std::function<std::unique_ptr<SpellChecker>(std::string& error)>;

  // Starts opening the checker on a thread of its own.
  static std::shared_ptr<SpellService> start(Opener opener);
  // The Hunspell checker for Polish with the user's words in the data folder.
  static std::shared_ptr<SpellService> start_polish(const std::filesystem::path& data_dir);

  // Runs `work` (which returns a Result) with the checker under the lock once it is open; the
  // opening error when there is no checker.
  template <typename Work>
  auto with_checker(Work&& work) -> decltype(work(std::declval<SpellChecker&>())) {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return done_; });
    if (!checker_) return fail(open_error_);
    return work(*checker_);
  }

  // Waits for the opening; whether a checker came of it.
  bool has_checker() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return done_; });
    return checker_ != nullptr;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool done_ = false;
  std::unique_ptr<SpellChecker> checker_;
  std::string open_error_;
};

// Why a text cannot be a word of the user's dictionary (empty, longer than
// kMaxDictionaryWordLength characters, holding white space or control characters); none when it
// can.
std::optional<std::string> dictionary_word_refusal(std::string_view word);

// The commands' bodies.
Result<SpellCheckResult> get_spell_suggestions(const std::string& word,
                                               const std::shared_ptr<SpellService>& service);
Status add_to_dictionary(const std::string& word, const std::shared_ptr<SpellService>& service);
// The correction of the word at the end of `text`, or none.
Result<std::optional<std::string>> check_autocorrect(const std::string& text,
                                                     const std::shared_ptr<SpellService>& service);

// The same over a checker that is at hand.
Result<SpellCheckResult> spell_suggestions(SpellChecker& checker, const std::string& word);
Result<std::optional<std::string>> autocorrect(SpellChecker& checker, const std::string& text);

// Edit distance over code points (insertion, deletion, substitution each 1; case counts).
std::size_t levenshtein(const std::u32string& a, const std::u32string& b);

}  // namespace kolvane
