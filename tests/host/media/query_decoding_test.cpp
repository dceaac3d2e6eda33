/*
 * Checks the query decoder against a table of raw and decoded texts, from plus signs and valid
 * escapes to broken ones that must come through unchanged.
 */
#include "media/query_decoding.h"

#include <gtest/gtest.h>

namespace kolvane {
namespace {

TEST(DecodeQuery, DecodesEscapesAndCopiesEverythingElse) {
  using namespace std::string_literals;
  struct Case {
    std::string raw;
    std::string decoded;
  };
  // "%%41" stays whole instead of becoming "%A": the second percent sign starts no escape of its
  // own. The s suffix keeps the NUL as one character.
  const Case cases[] = {
      {"a+b", "a b"},
      {"a%20b", "a b"},
      {"%2B", "+"},
      {"%2b", "+"},
      {"%41%42", "AB"},
      {"%e9", "\u00e9"},
      {"%C3%A9", "\u00c3\u00a9"},  // one character per byte, never re-read as UTF-8
      {"%00", "\0"s},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%", "%"},
      {"%zz1", "%zz1"},
      {"%4g", "%4g"},
      {"%%41", "%%41"},
      {"%+41", "%+41"},
      {"%a+", "%a+"},
      {"%\u00e99", "%\u00e99"},  // a non-ASCII character after "%" is no digit
      {"\u00e9+%41", "\u00e9 A"},
      {"..%2Fx", "../x"},
      {"", ""},
      {"1AbC_d-9", "1AbC_d-9"},
      {"ya29.a0%2Fb%3D%3D", "ya29.a0/b=="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_query(c.raw), c.decoded) << c.raw;
  }
}

}  // namespace
}  // namespace kolvane
