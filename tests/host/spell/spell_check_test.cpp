/*
 * Checks spelling suggestions, the correction of a text's last word, edit distance and the user's
 * own dictionary. Tests that need real Polish words pass them to commands on a SpellService backed
 * by Hunspell, while those for rare actions call spell_suggestions or autocorrect directly on a
 * checker with canned answers. Tests that only read share one service. Those that add words or
 * watch the dictionary open start their own over a fresh temporary folder, so an added word can't
 * change another test's result.
 */
#include "spell/spell_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "spell/hunspell_checker.h"
#include "test_support.h"

namespace kolvane {
namespace {

using testing::TempDir;

// The Polish checker is shared by the tests that only read it.
const std::shared_ptr<SpellService>& polish() {
  // Constructed before the service and so destroyed after it at exit: the folder outlasts this
  // reference to the service that uses it.
  static TempDir dir;
  static std::shared_ptr<SpellService> service = SpellService::start_polish(dir.path());
  return service;
}

TEST(SpellSuggestions, PolishWords) {
  struct Case {
    std::string word;
    bool valid;
    // Empty when no suggestion at all is expected, which for a misspelt word like "xqzwv" is a
    // result of its own.
    std::string first_suggestion;
  };
  const Case cases[] = {
      {"kot", true, ""},
      {"Ala", true, ""},
      {"", true, ""},
      {"żółw", true, ""},
      {"zolw", false, "żółw"},
      {"ktory", false, "który"},
      {"pszczuła", false, "pszczoła"},
      {"xqzwv", false, ""},
  };
  for (const Case& c : cases) {
    const auto result = get_spell_suggestions(c.word, polish());
    // Has to stop the test here, since value() is read next.
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().is_valid, c.valid) << c.word;
    const auto& suggestions = result.value().suggestions;
    if (c.valid || c.first_suggestion.empty()) {
      EXPECT_TRUE(suggestions.empty()) << c.word;
    } else {
      ASSERT_FALSE(suggestions.empty()) << c.word;
      EXPECT_EQ(suggestions.front(), c.first_suggestion);
    }
    EXPECT_LE(suggestions.size(), kMaxSuggestions);
  }
}

// A checker with canned answers, for the actions and candidates Hunspell never gives.
class CannedChecker : public SpellChecker {
 public:
  // Returns the same errors whatever the text, so their positions must fit the text that the test
  // passes in.
  Result<std::vector<SpellingError>> check(std::string_view) override { return errors; }
  Result<std::vector<std::string>> suggest(std::string_view word) override {
    asked.emplace_back(word);
    return candidates;
  }
  Status add(std::string_view) override { return ok_status(); }

  std::vector<SpellingError> errors;
  std::vector<std::string> candidates;
  std::vector<std::string> asked;
};

// The cut to five comes before blank candidates are dropped. The first five here are "kota", a
// blank, "kot", a blank and "kit", so three remain, and "kat" and "kut" don't move up into the
// freed places. Trimming covers the no-break space and the ideographic space too, not just ASCII
// blanks.
TEST(SpellSuggestions, KeepsFiveSlotsTrimmedAndNonEmpty) {
  CannedChecker checker;
  checker.errors = {{0, 4, CorrectiveAction::GetSuggestions, {}}};
  checker.candidates = {" kota\u00a0", "   ", "kot", "\u3000", "kit", "kat", "kut"};
  const auto result = spell_suggestions(checker, "kotx");
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result.value().is_valid);
  EXPECT_EQ(result.value().suggestions, (std::vector<std::string>{"kota", "kot", "kit"}));
}

// What may follow the word is counted in characters, not UTF-16 units: an emoji after "ktory" is
// two units and still allowed, while two spaces, also two units, are not.
TEST(Autocorrect, TheWordAtTheEndOfPolishText) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"ktory", "który"},
      {"Ala ma kota ktory", "który"},
      {"Ala ma kota ktory ", "który"},        // one character may follow the word
      {"Ala ma kota ktory  ", std::nullopt},  // two may not
      {"ktory ma kota", std::nullopt},        // a misspelt word in the middle only
      {"dziekuje", "dziękuje"},
      {"zolw", std::nullopt},    // "żółw" is three edits away
      {"zzzzzz", std::nullopt},  // so is its first candidate
      {"xqzwv", std::nullopt},   // no candidate at all
      {"Ala ma kota", std::nullopt},
      {"", std::nullopt},
      {"😀😀 ktory", "który"},  // emoji before the word take two UTF-16 units each
      {"😀 ktory 😀", std::nullopt},
      {"ktory😀", "który"},
  };
  for (const auto& [text, expected] : cases) {
    const auto result = check_autocorrect(text, polish());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), expected) << text;
  }
}

// Each error gives start, length, action and replacement. 3 + 4 = 7 is the length of the text, so
// such an error reaches its end, while 0 + 2 leaves five characters behind it. "xyzw" is four
// edits from "cdef" and still taken, because only suggested candidates are measured. "Cdeg" is two
// edits away, the capital and the last letter.
TEST(Autocorrect, ActionsAndTheNextError) {
  struct Case {
    std::string name;
    std::vector<SpellingError> errors;
    std::vector<std::string> candidates;
    std::optional<std::string> expected;
  };
  // Text "ab cdef": the last word spans 3..7.
  const Case cases[] = {
      {"replacement without distance test",
       {{3, 4, CorrectiveAction::Replace, "xyzw"}},
       {"c"},
       "xyzw"},
      {"delete and none are passed over",
       {{3, 4, CorrectiveAction::Delete, {}}, {3, 4, CorrectiveAction::None, {}}},
       {"cdeg"},
       std::nullopt},
      {"a far candidate tries the next error",
       {{3, 4, CorrectiveAction::GetSuggestions, {}}, {3, 4, CorrectiveAction::Replace, "cdef!"}},
       {"zzzz"},
       "cdef!"},
      {"distance two is close enough",
       {{3, 4, CorrectiveAction::GetSuggestions, {}}},
       {"Cdeg", "x"},
       "Cdeg"},
      {"an error ending early is passed over",
       {{0, 2, CorrectiveAction::Replace, "AB"}},
       {},
       std::nullopt},
  };
  for (const Case& c : cases) {
    CannedChecker checker;
    checker.errors = c.errors;
    checker.candidates = c.candidates;
    const auto result = autocorrect(checker, "ab cdef");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), c.expected) << c.name;
  }
}

// Three letters differ between "zolw" and "żółw", so the distance is 3; counted over UTF-8 bytes
// it would be 6, as each of those letters takes two. A change of case costs one edit.
TEST(Levenshtein, OverCodePoints) {
  const std::vector<std::tuple<std::u32string, std::u32string, std::size_t>> cases{
      {U"", U"", 0},         {U"kot", U"kot", 0}, {U"kot", U"Kot", 1},
      {U"zolw", U"żółw", 3}, {U"", U"abc", 3},    {U"kitten", U"sitting", 3},
  };
  for (const auto& [a, b, distance] : cases) EXPECT_EQ(levenshtein(a, b), distance);
}

TEST(UserDictionary, AddedWordsPersistForLaterCheckers) {
  TempDir data;
  // The last word is outside the dictionary's own encoding.
  const std::vector<std::string> words{"kolvanowy", "zażółćkolv", "Kolvanè"};
  {
    // This service lives only in the inner block, so the one started after it has to learn the
    // words from the folder.
    auto service = SpellService::start_polish(data.path());
    for (const std::string& word : words) {
      // Unknown beforehand, so the valid result after adding can only come from the addition.
      EXPECT_FALSE(get_spell_suggestions(word, service).value().is_valid) << word;
      EXPECT_TRUE(add_to_dictionary(word, service).ok()) << word;
      EXPECT_TRUE(get_spell_suggestions(word, service).value().is_valid) << word;
    }
    // The file holds one word per line, so a word with a line break would come back as two.
    EXPECT_FALSE(add_to_dictionary("dwa\nsłowa", service).ok());
    EXPECT_FALSE(add_to_dictionary("", service).ok());
  }
  auto later = SpellService::start_polish(data.path());
  for (const std::string& word : words) {
    EXPECT_TRUE(get_spell_suggestions(word, later).value().is_valid) << word;
  }
  // The trailing space is within the one character allowed, so the added word is looked at and
  // found correct.
  EXPECT_EQ(check_autocorrect("to jest kolvanowy ", later).value(), std::nullopt);

  // Words stand in the order they were added, and the two refused ones left nothing behind.
  EXPECT_EQ(testing::read_file(data.path() / kUserDictionaryFile),
            "kolvanowy\nzażółćkolv\nKolvanè\n");
}

// The dictionary holds tens of megabytes: open only while spell commands come.
TEST(SpellService, OpensAtTheFirstUseAndClosesWhenUnused) {
  TempDir data;
  std::atomic<int> opened = 0;
  // The opener runs again after a close and captures by reference, so the folder and the counter
  // are declared first and outlive the service.
  auto service = SpellService::start(
      [&](std::string& error) {
        ++opened;
        return HunspellChecker::open(kSpellDictionaryDir, kSpellDictionaryName,
                                     data.path() / kUserDictionaryFile, error);
      },
      std::chrono::milliseconds(50));
  EXPECT_FALSE(service->is_open());
  EXPECT_EQ(opened, 0);
  ASSERT_TRUE(add_to_dictionary("kolvanowy", service).ok());
  // Counts openings instead of asking is_open(), which could already be false again on a slow
  // machine after 50 ms.
  EXPECT_EQ(opened, 1);
  // Closed once unused, well within a limit a loaded machine still meets.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (service->is_open() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(service->is_open());
  // Opened again at the next use, with the user's words.
  EXPECT_TRUE(get_spell_suggestions("kolvanowy", service).value().is_valid);
  EXPECT_EQ(opened, 2);
}

TEST(UserDictionary, RefusesWhatNoWordCouldBe) {
  TempDir data;
  const std::string longest(kMaxDictionaryWordLength, 'k');
  const std::string too_long = longest + "k";
  // Stored by an earlier version that took anything: loaded no more.
  testing::write_file(
      data.path() / kUserDictionaryFile,
      "kolvanowy\n" + too_long + "\n" + std::string(5'000'000, 'x') + "\nodstęp y\n");
  auto service = SpellService::start_polish(data.path());
  EXPECT_TRUE(get_spell_suggestions("kolvanowy", service).value().is_valid);
  // The word stands in the file, yet is unknown: the length limit holds on loading as well as on
  // adding.
  EXPECT_FALSE(get_spell_suggestions(too_long, service).value().is_valid);

  const std::string refused_as_long =
      "Słowo jest za długie dla słownika użytkownika (najwyżej 100 znaków)";
  const std::string refused_for_space = "Słowo dla słownika użytkownika nie może mieć odstępów";
  const std::string refused_for_control =
      "Słowo dla słownika użytkownika nie może mieć znaków sterujących";
  // A tab and a line separator are reported as spaces, so the test for spaces wins where a
  // character could fall under both messages.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "Słowo dla słownika użytkownika jest puste"},
      {too_long, refused_as_long},
      {std::string(5'000'000, 'y'), refused_as_long},
      {"dwa słowa", refused_for_space},
      {"tab\tulator", refused_for_space},
      {"twarda\u00a0spacja", refused_for_space},
      {"wiersz\u2028drugi", refused_for_space},
      {"dzwonek\x07", refused_for_control},
      {"c1\u009bx", refused_for_control},
      {"kasownik\x7f", refused_for_control},
  };
  for (const auto& [word, error] : cases) {
    // Cut short because one of the words is five million bytes long.
    SCOPED_TRACE(word.substr(0, 40));
    const Status added = add_to_dictionary(word, service);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), error);
  }
  // Each letter counts once, however many bytes it takes.
  const std::string longest_polish = std::string(kMaxDictionaryWordLength / 2, 'a') + [] {
    std::string s;
    // Appended as a string, since "ż" is two bytes and can't be a fill character. With a limit of
    // 100 the word has 100 letters in 150 bytes.
    for (std::size_t i = 0; i < kMaxDictionaryWordLength / 2; ++i) s += "ż";
    return s;
  }();
  for (const std::string& word : {longest, longest_polish}) {
    EXPECT_TRUE(add_to_dictionary(word, service).ok());
  }
  const std::string stored = testing::read_file(data.path() / kUserDictionaryFile);
  // The leading line break shows that the word fills its whole line and isn't the tail of a longer
  // one.
  EXPECT_TRUE(stored.ends_with("\n" + longest + "\n" + longest_polish + "\n"));
}

TEST(UserDictionary, MissingDictionaryFailsEveryCommand) {
  TempDir data;
  auto service = SpellService::start([&](std::string& error) -> std::unique_ptr<SpellChecker> {
    return HunspellChecker::open(data.path() / "none", "pl_PL", data.path() / "words", error);
  });
  // Suggestions answer with a fixed text, while the other two commands pass on the opener's own
  // message.
  EXPECT_EQ(get_spell_suggestions("kot", service).error(),
            "Language pl-PL not supported by Windows");
  const std::string missing = "Brak słownika pl_PL w " + (data.path() / "none").string();
  EXPECT_EQ(add_to_dictionary("kot", service).error(), missing);
  EXPECT_EQ(check_autocorrect("kot", service).error(), missing);
}

}  // namespace
}  // namespace kolvane
