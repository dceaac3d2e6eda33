#pragma once

// Polish spell checking for the interface: word validity with suggestions, the user's
// dictionary, and autocorrection of the word being typed.
//
// Opening the dictionary and some suggestions take long enough to stall the window, so the
// commands run off the event loop, one at a time in the order asked, on one checker shared under
// a lock. The dictionary holds tens of megabytes and is needed only while someone types: it is
// opened at the first command and closed again after a while without one.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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
  // How long a checker stays open after its last use: through the pauses of someone typing.
  static constexpr std::chrono::milliseconds kKeepOpen{std::chrono::minutes(2)};

  // A service that opens its checker at the first use, on the caller's thread, and closes it
  // once `keep_open` has passed without a use.
  static std::shared_ptr<SpellService> start(Opener opener,
                                             std::chrono::milliseconds keep_open = kKeepOpen);
  // The Hunspell checker for Polish with the user's words in the data folder.
  static std::shared_ptr<SpellService> start_polish(const std::filesystem::path& data_dir);

  SpellService(const SpellService&) = delete;
  SpellService& operator=(const SpellService&) = delete;
  ~SpellService();

  // Runs `work` (which returns a Result) with the checker under the lock, opening it first when
  // it is closed; the opening error when there is no checker.
  template <typename Work>
  auto with_checker(Work&& work) -> decltype(work(std::declval<SpellChecker&>())) {
    std::unique_lock lock(mutex_);
    open_locked();
    if (!checker_) return fail(open_error_);
    auto result = work(*checker_);
    last_use_ = std::chrono::steady_clock::now();
    return result;
  }

  // Whether a checker can be opened (opening it when it is closed).
  bool has_checker() {
    std::unique_lock lock(mutex_);
    open_locked();
    return checker_ != nullptr;
  }

  // Whether the checker is open now (or its opening failed and is not yet forgotten).
  bool is_open() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  SpellService(Opener opener, std::chrono::milliseconds keep_open);
  void open_locked();
  // The closing thread: ends an open checker once it has not been used for `keep_open_`.
  void close_when_unused();

  Opener opener_;
  const std::chrono::milliseconds keep_open_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool opened_ = false;
  bool stopping_ = false;
  std::unique_ptr<SpellChecker> checker_;
  std::string open_error_;
  std::chrono::steady_clock::time_point last_use_;
  std::thread closer_;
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
