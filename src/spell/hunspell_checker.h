#pragma once

// The Polish spell checker over Hunspell and a system dictionary, with the user's own words kept
// in a file of the data folder (one UTF-8 word a line), which every checker loads.

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "spell/spell_checker.h"

class Hunspell;

namespace kolvane {

inline constexpr char kSpellDictionaryDir[] = "/usr/share/hunspell";
inline constexpr char kSpellDictionaryName[] = "pl_PL";
inline constexpr char kUserDictionaryFile[] = "user_dictionary_pl_PL.txt";

class HunspellChecker final : public SpellChecker {
 public:
  // Loads `<dictionary_dir>/<name>.aff` and `.dic` and the user's words; none with `error` set
  // when the dictionary is missing or unusable.
  static std::unique_ptr<HunspellChecker> open(const std::filesystem::path& dictionary_dir,
                                               const std::string& name,
                                               const std::filesystem::path& user_dictionary,
                                               std::string& error);
  ~HunspellChecker() override;

  Result<std::vector<SpellingError>> check(std::string_view text) override;
  Result<std::vector<std::string>> suggest(std::string_view word) override;
  Status add(std::string_view word) override;

 private:
  HunspellChecker(std::unique_ptr<Hunspell> hunspell, std::filesystem::path user_dictionary);
  bool is_known(const std::string& word);
  void learn(const std::string& word);

  std::unique_ptr<Hunspell> hunspell_;
  std::string encoding_;
  std::filesystem::path user_dictionary_;
  std::set<std::string> user_words_;
};

}  // namespace kolvane
