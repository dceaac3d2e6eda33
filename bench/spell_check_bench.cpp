// Spell checking: opening the Polish dictionary (what start-up moves off the window's thread)
// and the commands' answers once it is open.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "spell/hunspell_checker.h"
#include "spell/spell_check.h"

namespace {

// Times the opening of the Polish checker and then the answers of spell_suggestions and
// autocorrect. The opening benchmark makes a new checker in each iteration, while the others share
// the one that checker() opens on its first call and keeps until exit. All are given the same path
// for user words, a name in the temporary folder.
const std::filesystem::path kNoUserWords =
    std::filesystem::temp_directory_path() / "kolvane-bench-none";

void BM_OpenPolishChecker(benchmark::State& state) {
  for (auto _ : state) {
    std::string error;
    auto checker = kolvane::HunspellChecker::open(
        kolvane::kSpellDictionaryDir, kolvane::kSpellDictionaryName, kNoUserWords, error);
    benchmark::DoNotOptimize(checker);
  }
}
// A fixed count of three openings replaces the library's own search for an iteration count.
BENCHMARK(BM_OpenPolishChecker)->Unit(benchmark::kMillisecond)->Iterations(3);

kolvane::SpellChecker& checker() {
  static std::string error;
  static auto opened = kolvane::HunspellChecker::open(
      kolvane::kSpellDictionaryDir, kolvane::kSpellDictionaryName, kNoUserWords, error);
  return *opened;
}

void BM_SuggestionsForMisspeltWord(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kolvane::spell_suggestions(checker(), "pszczuła"));
}
BENCHMARK(BM_SuggestionsForMisspeltWord)->Unit(benchmark::kMillisecond);

void BM_AutocorrectSentence(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        kolvane::autocorrect(checker(), "Wczoraj poszliśmy razem do kina na nowy film ktory "));
  }
}
BENCHMARK(BM_AutocorrectSentence)->Unit(benchmark::kMillisecond);

// The sentence from above with its last word spelt right and a comma before it, so the two figures
// can be set side by side.
void BM_AutocorrectCorrectSentence(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        kolvane::autocorrect(checker(), "Wczoraj poszliśmy razem do kina na nowy film, który "));
  }
}
BENCHMARK(BM_AutocorrectCorrectSentence)->Unit(benchmark::kMillisecond);

}  // namespace
