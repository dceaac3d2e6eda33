/*
 * Answers the spelling commands through a checker that is opened when needed and freed after a
 * time without use. SpellService keeps the checker and its own thread, which sleeps on changed_
 * and closes the checker once last_use_ is keep_open_ old; mutex_ guards the state they share.
 * Each command hands a function to with_checker, and the real work, such as choosing suggestions
 * or a correction, is done in functions that need only a SpellChecker. Positions from a checker
 * are in UTF-16 units and are turned into code-point indexes before the text is cut.
 */
#include "spell/spell_check.h"

#include <malloc.h>

#include <algorithm>
#include <numeric>
#include <thread>

#include "base/unicode_text.h"
#include "spell/hunspell_checker.h"

namespace kolvane {

namespace {

constexpr char kLanguageUnsupported[] = "Language pl-PL not supported by Windows";

// Code-point index of a UTF-16 offset.
std::size_t code_point_index(const std::u32string& text, std::size_t utf16_offset) {
  // In "😀 kot" offset 3 gives index 2, the "k". An offset inside a surrogate pair gives the index
  // after that character, and one past the end gives the text's length.
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size() && units < utf16_offset) units += utf16_units(text[i++]);
  return i;
}

}  // namespace

std::shared_ptr<SpellService> SpellService::start(Opener opener,
                                                  std::chrono::milliseconds keep_open) {
  return std::shared_ptr<SpellService>(new SpellService(std::move(opener), keep_open));
}

SpellService::SpellService(Opener opener, std::chrono::milliseconds keep_open)
    : opener_(std::move(opener)), keep_open_(keep_open) {
  // Started in the body, when all members are already built, because the thread uses them at once.
  closer_ = std::thread([this] { close_when_unused(); });
}

SpellService::~SpellService() {
  {
    // Set under the lock: otherwise the thread could test stopping_, miss the notification and
    // then sleep on, and join would never return. The lock is released before join because the
    // thread needs it to wake.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  closer_.join();
}

// The caller must hold mutex_. A failed opening also sets opened_, so its message is kept and the
// opener is not run again until the closing thread resets the flag.
void SpellService::open_locked() {
  if (opened_) return;
  open_error_.clear();
  checker_ = opener_(open_error_);
  opened_ = true;
  last_use_ = std::chrono::steady_clock::now();
  // With nothing open, the closing thread sleeps without a time limit; this lets it start
  // counting.
  changed_.notify_all();
}

void SpellService::close_when_unused() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!opened_) {
      changed_.wait(lock);
      continue;
    }
    const auto due = last_use_ + keep_open_;
    // Every wake-up works out the due time anew. If last_use_ moved from 0 s to 50 s during a 60 s
    // wait, the wake at 60 s finds 110 s due and sleeps again.
    if (std::chrono::steady_clock::now() < due) {
      changed_.wait_until(lock, due);
      continue;
    }
    // Taken out and marked closed while still locked, so an opening during the slow part below
    // creates a new checker and does not meet the old one half freed.
    std::unique_ptr<SpellChecker> closing = std::move(checker_);
    opened_ = false;
    lock.unlock();
    // Freeing tens of thousands of entries takes a while: not under the lock. The allocator
    // keeps what is freed for the process unless told to give it back.
    closing.reset();
    ::malloc_trim(0);
    // Taken again before the loop reads stopping_. A notification sent meanwhile is not lost,
    // because the flags themselves are checked before the next wait.
    lock.lock();
  }
}

std::shared_ptr<SpellService> SpellService::start_polish(const std::filesystem::path& data_dir) {
  // The path is captured by value because the opener runs later, possibly many times. No
  // dictionary is loaded here, and each opening reads the user's file afresh.
  return start([data_dir](std::string& error) -> std::unique_ptr<SpellChecker> {
    return HunspellChecker::open(kSpellDictionaryDir, kSpellDictionaryName,
                                 data_dir / kUserDictionaryFile, error);
  });
}

std::size_t levenshtein(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // One row serves for the whole table: `diagonal` saves the value up and to the left before it
    // is overwritten. The three choices are dropping a letter, adding one, and replacing or
    // keeping one. "kot" against "kto" gives 2, since a swap counts as two changes.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

nlohmann::ordered_json serialize_spell_check_result(const SpellCheckResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["is_valid"] = result.is_valid;
  out["suggestions"] = result.suggestions;
  return out;
}

Result<SpellCheckResult> spell_suggestions(SpellChecker& checker, const std::string& word) {
  auto errors = checker.check(word);
  if (!errors) return errors.failure();
  if (errors.value().empty()) return SpellCheckResult{true, {}};
  auto candidates = checker.suggest(word);
  if (!candidates) return candidates.failure();
  SpellCheckResult result{false, {}};
  // The limit applies before trimming, so a blank candidate uses up a place and fewer suggestions
  // may come back.
  const std::size_t count = std::min(candidates.value().size(), kMaxSuggestions);
  for (std::size_t i = 0; i < count; ++i) {
    std::string trimmed = trim_unicode_white_space(candidates.value()[i]);
    if (!trimmed.empty()) result.suggestions.push_back(std::move(trimmed));
  }
  return result;
}

// An empty answer means there is nothing to correct and is a success; a failure comes only from
// the checker.
Result<std::optional<std::string>> autocorrect(SpellChecker& checker, const std::string& text) {
  using Answer = std::optional<std::string>;
  auto errors = checker.check(text);
  if (!errors) return errors.failure();
  const std::u32string code_points = utf8_to_code_points(text);
  const std::size_t n = code_points.size();
  for (const SpellingError& error : errors.value()) {
    // Positions come in UTF-16 units; counted in characters, an emoji before the word does not
    // shift it.
    const std::size_t start = code_point_index(code_points, error.start);
    // For "to kott " the word ends at 7 of 8 characters and is considered. With a second space
    // there are 9, and it is skipped.
    const std::size_t end = code_point_index(code_points, error.start + error.length);
    // Only the word at the end counts; one character (a space) may follow it.
    if (end + 1 < n) continue;
    // A replacement named by the checker is taken as it is, without the distance test below.
    if (error.action == CorrectiveAction::Replace) return Answer(error.replacement);
    if (error.action != CorrectiveAction::GetSuggestions) continue;
    const std::u32string word = code_points.substr(start, end - start);
    auto candidates = checker.suggest(code_points_to_utf8(word));
    if (!candidates) return candidates.failure();
    if (candidates.value().empty()) continue;
    const std::string& suggestion = candidates.value().front();
    // Only the first suggestion is tried. The distance counts code points, so "l" to "ł" is one
    // change although "ł" takes two bytes.
    if (levenshtein(word, utf8_to_code_points(suggestion)) <= kMaxAutocorrectDistance) {
      return Answer(suggestion);
    }
  }
  return Answer();
}

Result<SpellCheckResult> get_spell_suggestions(const std::string& word,
                                               const std::shared_ptr<SpellService>& service) {
  // The language message replaces the error only when the service has no checker; a failure from a
  // working one is passed on unchanged.
  auto result = service->with_checker(
      [&](SpellChecker& checker) { return spell_suggestions(checker, word); });
  // Without a checker for the language, this command names the missing language.
  if (!result && !service->has_checker()) return fail(kLanguageUnsupported);
  return result;
}

std::optional<std::string> dictionary_word_refusal(std::string_view word) {
  const std::u32string characters = utf8_to_code_points(word);
  if (characters.empty()) return "Słowo dla słownika użytkownika jest puste";
  // Counted in code points, not bytes: "żółw" is 4 long, although it takes 7 bytes.
  if (characters.size() > kMaxDictionaryWordLength) {
    return "Słowo jest za długie dla słownika użytkownika (najwyżej " +
           std::to_string(kMaxDictionaryWordLength) + " znaków)";
  }
  for (const char32_t c : characters) {
    if (is_unicode_white_space(c)) return "Słowo dla słownika użytkownika nie może mieć odstępów";
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      return "Słowo dla słownika użytkownika nie może mieć znaków sterujących";
    }
  }
  return std::nullopt;
}

Status add_to_dictionary(const std::string& word, const std::shared_ptr<SpellService>& service) {
  // Tested before the service is asked, so a refused word does not reach the checker.
  if (auto refusal = dictionary_word_refusal(word)) return fail(*refusal);
  return service->with_checker([&](SpellChecker& checker) { return checker.add(word); });
}

Result<std::optional<std::string>> check_autocorrect(const std::string& text,
                                                     const std::shared_ptr<SpellService>& service) {
  return service->with_checker([&](SpellChecker& checker) { return autocorrect(checker, text); });
}

}  // namespace kolvane
