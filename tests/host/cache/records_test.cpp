/*
 * Checks how JSON becomes chat messages and message metas, and how records are written back as
 * JSON text. Each reading case parses a literal, passes it to a deserializer and reduces the
 * outcome to one string, the record or the error text, which must match exactly. Objects and
 * arrays are both accepted, an array filling the fields by position. Output is compared as dumped
 * text, so key order and explicit nulls are part of what the tests hold fixed.
 */
#include "cache/records.h"

#include <gtest/gtest.h>

#include "spell/spell_check.h"

namespace kolvane {
namespace {

using nlohmann::json;

// One string covers both outcomes, so a case that should fail but reads fine shows up as a text
// mismatch. The message meta cases hold `id/status`, such as `5/2`, in place of JSON.
struct ReadCase {
  const char* input;
  const char* expected;  // the record written back as JSON, or the error text
};

TEST(RecordsTest, ReadsChatMessages) {
  // Unknown keys such as `pending` are dropped, and an absent optional field reads the same as
  // null. Type errors come up while members are visited, before absent fields are checked: the
  // case with `avatar` 3 and no `author` reports the integer. Arrays need 11 elements, so 10 and
  // 12 both fail.
  const ReadCase cases[] = {
      {R"({"id":"1","account_owner":"ala","author":"ola","text":"hej","channel":"7","pending":true,"type":"text"})",
       R"({"id":"1","account_owner":"ala","author":"ola","avatar":null,"text":"hej","channel":"7","msg_type":null,"file_data":null,"timestamp":null,"status":null,"reply_to":null})"},
      {R"({"reply_to":"3","status":-3,"timestamp":"t","file_data":"{}","msg_type":"text","channel":"7","text":"","avatar":null,"author":"o","account_owner":"a","id":"2"})",
       R"({"id":"2","account_owner":"a","author":"o","avatar":null,"text":"","channel":"7","msg_type":"text","file_data":"{}","timestamp":"t","status":-3,"reply_to":"3"})"},
      // A key written twice keeps its last value.
      {R"({"id":"1","id":"2","account_owner":"a","author":"o","text":"","channel":"7"})",
       R"({"id":"2","account_owner":"a","author":"o","avatar":null,"text":"","channel":"7","msg_type":null,"file_data":null,"timestamp":null,"status":null,"reply_to":null})"},
      {R"(["1","a","o",null,"t","7",null,null,null,1,null])",
       R"({"id":"1","account_owner":"a","author":"o","avatar":null,"text":"t","channel":"7","msg_type":null,"file_data":null,"timestamp":null,"status":1,"reply_to":null})"},
      {R"({"id":"1","account_owner":"a","author":null,"text":"t","channel":"7"})",
       "invalid type: null, expected a string"},
      {R"({"id":"1","account_owner":"a","author":"o"})", "missing field `text`"},
      {R"({"id":5,"account_owner":"a","author":"o","text":"t","channel":"7"})",
       "invalid type: integer `5`, expected a string"},
      {R"({"id":"1","account_owner":"a","author":"o","text":"t","channel":"7","status":1.0})",
       "invalid type: floating point `1.0`, expected i64"},
      {R"({"id":"1","account_owner":"a","author":"o","text":"t","channel":"7","status":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":"1","account_owner":"a","avatar":3,"text":"t","channel":"7"})",
       "invalid type: integer `3`, expected a string"},
      // Members are visited in key order, so `author` is reported before `text`.
      {R"({"text":1,"author":2,"id":"1","account_owner":"a","channel":"7"})",
       "invalid type: integer `2`, expected a string"},
      {R"(["1","a","o",null,"t","7",null,null,null,1])",
       "invalid length 10, expected struct ChatMessage with 11 elements"},
      {R"(["1","a","o",null,"t","7",null,null,null,1,null,"x"])",
       "invalid length 12, expected fewer elements in array"},
      {R"(["1","a",null,null,"t","7",null,null,null,1,null])",
       "invalid type: null, expected a string"},
      {R"("hej")", "invalid type: string \"hej\", expected struct ChatMessage"},
      {R"(null)", "invalid type: null, expected struct ChatMessage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto read = deserialize_chat_message(json::parse(c.input));
    // Writing a successful read back makes it a round trip: input keys given in reverse come out
    // in the record's own order.
    std::string got = read ? serialize_chat_message(read.value()).dump() : read.error();
    EXPECT_EQ(got, c.expected);
  }
}

TEST(RecordsTest, ReadsMessageMetas) {
  // Neither field may be absent or null. With `{}` both are absent and `id` is the one reported.
  const ReadCase cases[] = {
      {R"({"id":"5","status":2,"extra":[]})", R"(5/2)"},
      {R"(["5",0])", R"(5/0)"},
      {R"({"id":"5"})", "missing field `status`"},
      {R"({})", "missing field `id`"},
      {R"({"id":"5","status":null})", "invalid type: null, expected i64"},
      {R"({"id":"5","status":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"(["5"])", "invalid length 1, expected struct MessageMeta with 2 elements"},
      {R"(["5",1,2])", "invalid length 3, expected fewer elements in array"},
      {R"(7)", "invalid type: integer `7`, expected struct MessageMeta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto read = deserialize_message_meta(json::parse(c.input));
    std::string got =
        read ? read.value().id + "/" + std::to_string(read.value().status) : read.error();
    EXPECT_EQ(got, c.expected);
  }
}

// Default-constructed records still write their keys: empty lists become `[]` and unset optionals
// become `null`.
TEST(RecordsTest, WritesResultRecordsWithEveryKey) {
  EXPECT_EQ(serialize_sync_result({}).dump(), R"({"missing_ids":[],"edited_ids":[]})");
  EXPECT_EQ(serialize_sync_result({{"9", "10"}, {"4"}}).dump(),
            R"({"missing_ids":["9","10"],"edited_ids":["4"]})");
  EXPECT_EQ(serialize_spell_check_result({false, {"kot", "kod"}}).dump(),
            R"({"is_valid":false,"suggestions":["kot","kod"]})");
  EXPECT_EQ(serialize_link_metadata({}).dump(),
            R"({"title":null,"description":null,"image":null,"site_name":null})");
  EXPECT_EQ(serialize_link_metadata({"T", std::nullopt, "i", "S"}).dump(),
            R"({"title":"T","description":null,"image":"i","site_name":"S"})");
}

// A match gives the field's place counted from 1, in the same order as the array form, so
// `reply_to` is 11. The value 0 is kept for keys that match no field, including ones that differ
// only in case.
TEST(RecordsTest, MatchesFieldKeysExactly) {
  EXPECT_EQ(match_chat_message_field("id"), 1);
  EXPECT_EQ(match_chat_message_field("reply_to"), 11);
  EXPECT_EQ(match_chat_message_field("replyTo"), 0);
  EXPECT_EQ(match_chat_message_field("ID"), 0);
}

}  // namespace
}  // namespace kolvane
