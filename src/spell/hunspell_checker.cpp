/*
 * Checks words against a Hunspell dictionary and the user's own words, speaking UTF-8 to callers
 * and the dictionary's encoding to Hunspell, with convert as the crossing in both directions. open
 * loads both sources; check cuts a text into words, looks each one up and reports the misses in
 * UTF-16 units. add writes a word to the user's file first and only then learns it in memory. The
 * class takes no lock of its own, so calls on one checker must not overlap.
 */
#include "spell/hunspell_checker.h"

#include <iconv.h>
#include <hunspell/hunspell.hxx>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "base/io_error.h"
#include "base/unicode_text.h"
#include "spell/spell_check.h"

namespace kolvane {

namespace {

constexpr char kUtf8[] = "UTF-8";

// One iconv conversion; none when the text has characters the target cannot hold.
std::optional<std::string> convert(std::string_view text, const std::string& to,
                                   const std::string& from) {
  if (to == from) return std::string(text);
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string input(text);
  // Generous room so that a single call is enough; too small a buffer would give -1 and so no
  // result. For "biało", 6 bytes, it is 28; ISO8859-2 needs 5, which leaves 23, and the resize
  // below keeps 28 - 23 = 5.
  std::string output(input.size() * 4 + 4, '\0');
  char* in = input.data();
  std::size_t in_left = input.size();
  char* out = output.data();
  std::size_t out_left = output.size();
  const std::size_t result = iconv(cd, &in, &in_left, &out, &out_left);
  iconv_close(cd);
  // A positive result counts characters that were replaced by something else. The lookup would
  // then judge a different word, so this is a failure too.
  if (result == static_cast<std::size_t>(-1) || result > 0) return std::nullopt;
  output.resize(output.size() - out_left);
  return output;
}

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Letters of the scripts a Polish text carries; symbols, punctuation and emoji separate words.
bool is_letter(char32_t c) {
  if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) return true;
  // The signs × and ÷ sit among the accented letters and are left out by hand. The range up to
  // 0x2000 is coarse: combining marks in it count as letters as well.
  if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
  return c < 0x2000;
}

bool is_word_char(char32_t c) { return is_letter(c) || is_digit(c); }

// Joins the two halves of "biało-czerwony" or "O'Neill" into one word.
bool is_inner_joiner(char32_t c) { return c == U'-' || c == U'\'' || c == 0x2019; }

// A half-open range: `end` is one past the last character.
struct Token {
  std::size_t begin;  // code points
  std::size_t end;
};

std::vector<Token> words_of(const std::u32string& text) {
  std::vector<Token> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_word_char(text[i])) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    // A joiner stays in the word only with a word character right after it. "-ab-c-" gives the
    // single token 1 to 5, "ab-c", while "a--b" falls apart into "a" and "b".
    while (i < text.size() &&
           (is_word_char(text[i]) || (is_inner_joiner(text[i]) && i + 1 < text.size() &&
                                      is_word_char(text[i + 1]) && i > begin))) {
      ++i;
    }
    words.push_back({begin, i});
  }
  return words;
}

}  // namespace

// Members are built in the order the class declares them, and encoding_ is read through hunspell_,
// so hunspell_ must stay declared before it.
HunspellChecker::HunspellChecker(std::unique_ptr<Hunspell> hunspell,
                                 std::filesystem::path user_dictionary)
    : hunspell_(std::move(hunspell)),
      encoding_(hunspell_->get_dict_encoding()),
      user_dictionary_(std::move(user_dictionary)) {
  // Hunspell names the encoding as its dictionary does ("ISO8859-2"); iconv knows that name.
  if (encoding_.empty()) encoding_ = "ISO8859-1";
}

// Defined here because the header only declares Hunspell, and unique_ptr needs the full type to
// delete it.
HunspellChecker::~HunspellChecker() = default;

std::unique_ptr<HunspellChecker> HunspellChecker::open(const std::filesystem::path& dictionary_dir,
                                                       const std::string& name,
                                                       const std::filesystem::path& user_dictionary,
                                                       std::string& error) {
  const auto aff = dictionary_dir / (name + ".aff");
  const auto dic = dictionary_dir / (name + ".dic");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(aff, ec) || !std::filesystem::is_regular_file(dic, ec)) {
    error = "Brak słownika " + name + " w " + dictionary_dir.string();
    return nullptr;
  }
  auto checker = std::unique_ptr<HunspellChecker>(
      new HunspellChecker(std::make_unique<Hunspell>(aff.c_str(), dic.c_str()), user_dictionary));
  // A trial with one letter. If iconv did not know the encoding, each later lookup would fail to
  // convert and every word outside the user's own would be reported as an error.
  if (!convert("a", checker->encoding_, kUtf8)) {
    error = "Nieobsługiwane kodowanie słownika: " + checker->encoding_;
    return nullptr;
  }
  // When the file does not exist, the loop does not run and the checker starts without user words.
  std::ifstream words(user_dictionary);
  for (std::string word; std::getline(words, word);) {
    // A word stored before words were checked is no word to load.
    if (!dictionary_word_refusal(word)) checker->learn(word);
  }
  return checker;
}

void HunspellChecker::learn(const std::string& word) {
  // Kept in UTF-8, so a word the dictionary's encoding cannot hold is still known, though Hunspell
  // itself never gets it.
  user_words_.insert(word);
  if (auto encoded = convert(word, encoding_, kUtf8)) hunspell_->add(*encoded);
}

bool HunspellChecker::is_known(const std::string& word) {
  if (user_words_.contains(word)) return true;
  const auto encoded = convert(word, encoding_, kUtf8);
  // A word that cannot be encoded cannot be in the dictionary, so it counts as unknown.
  return encoded && hunspell_->spell(*encoded);
}

Result<std::vector<SpellingError>> HunspellChecker::check(std::string_view text) {
  const std::u32string code_points = utf8_to_code_points(text);
  // UTF-16 offset of every code point position, and of the end.
  std::vector<std::size_t> utf16_offset(code_points.size() + 1, 0);
  // For "😀 kot" the offsets are 0, 2, 3, 4, 5, 6. The word covers code points 2 to 5, so it is
  // reported at 3 with length 3.
  for (std::size_t i = 0; i < code_points.size(); ++i) {
    utf16_offset[i + 1] = utf16_offset[i] + utf16_units(code_points[i]);
  }
  std::vector<SpellingError> errors;
  for (const Token& token : words_of(code_points)) {
    const std::u32string_view word(code_points.data() + token.begin, token.end - token.begin);
    bool has_digit = false;
    for (char32_t c : word) has_digit = has_digit || is_digit(c);
    // Words with a digit, such as "A4", pass without a lookup.
    if (has_digit || is_known(code_points_to_utf8(word))) continue;
    errors.push_back({utf16_offset[token.begin],
                      utf16_offset[token.end] - utf16_offset[token.begin],
                      CorrectiveAction::GetSuggestions,
                      {}});
  }
  return errors;
}

Result<std::vector<std::string>> HunspellChecker::suggest(std::string_view word) {
  std::vector<std::string> suggestions;
  // A word that cannot be encoded gives an empty list, not a failure; candidates that cannot be
  // decoded are left out.
  if (auto encoded = convert(word, encoding_, kUtf8)) {
    for (const std::string& candidate : hunspell_->suggest(*encoded)) {
      if (auto decoded = convert(candidate, kUtf8, encoding_)) {
        suggestions.push_back(std::move(*decoded));
      }
    }
  }
  return suggestions;
}

Status HunspellChecker::add(std::string_view word) {
  const std::string text = utf8_lossy(word);
  // One word a line: a line break would turn one added word into several.
  if (auto refusal = dictionary_word_refusal(text)) return fail(*refusal);
  std::error_code ec;
  // The error code is not looked at: if the folder is missing after this, opening the file below
  // fails and is reported.
  std::filesystem::create_directories(user_dictionary_.parent_path(), ec);
  std::ofstream file(user_dictionary_, std::ios::app | std::ios::binary);
  // The flush brings out write errors, such as a full disk, while the word can still be refused;
  // on failure it is not learned.
  if (!file || !(file << text << '\n') || !file.flush()) {
    return fail(io_error_to_string(std::error_code(errno ? errno : EIO, std::generic_category())));
  }
  learn(text);
  return ok_status();
}

}  // namespace kolvane
