/*
 * Tests the message cache by sending JSON commands through the command table to a real SQLite file
 * and comparing the JSON that comes back. The fixture opens the file and makes the table; its
 * helpers send one command, wait for its answer and shorten the rows to text such as "10@c 011@c".
 * Some tests reach past the commands to the connection, to plant odd values, make an insert fail
 * or read a query plan. The last two hold a lock or a gate shut to show on which thread, and in
 * which order, the commands run.
 */
#include "cache/message_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "commands/dispatcher.h"
#include "spell/spell_check.h"
#include "test_support.h"

namespace kolvane {
namespace {

using nlohmann::json;
using testing::Answers;
using testing::TempDir;

// A real cache file in a temporary folder, reached through the real command table.
class MessageCacheTest : public ::testing::Test {
 protected:
  // Uses EXPECT because gtest's ASSERT macros contain a return that a constructor does not allow.
  MessageCacheTest() {
    auto connection = open_message_db(dir.path() / "chat_history.db");
    EXPECT_TRUE(connection.ok());
    host.db = std::make_shared<DbState>(std::move(connection).value());
    EXPECT_TRUE(create_messages_table(host.db->connection).ok());
  }

  // Waits for the answer before returning, so the next step of a test sees this command finished.
  // The payload must be valid JSON, since json::parse throws on anything else; wrong types and
  // missing keys are left for the command to refuse.
  CommandAnswer call(const std::string& name, const std::string& payload) {
    Answers answers;
    EXPECT_TRUE(
        handle_invoke(host, Invocation{name, json::parse(payload), nullptr, answers.responder()}));
    auto got = answers.wait_for(1);
    EXPECT_EQ(got.size(), 1u) << name;
    return got.empty() ? CommandAnswer::failure("no answer") : got[0];
  }

  // The answer's text: "id@channel" of each row, or the error text.
  std::string rows(const CommandAnswer& answer) {
    // Error text gets a prefix, so one expected string can stand for rows or for a failure. An
    // empty list gives an empty string.
    if (!answer.ok) return "error: " + answer.value.get<std::string>();
    std::string out;
    for (const auto& row : answer.value) {
      if (!out.empty()) out += " ";
      out += row["id"].get<std::string>() + "@" + row["channel"].get<std::string>();
    }
    return out;
  }

  // Goes straight to the connection without taking the cache's lock, so use it only while no
  // command is under way.
  void exec(const std::string& sql) { ASSERT_TRUE(host.db->connection.execute(sql).ok()) << sql; }

  // The id, channel and owner are pasted into the JSON as they are, so they must not hold quotes
  // or backslashes. The text is "t" followed by the id, which the sync test relies on when it
  // expects "t1".
  void save(const std::string& id, const std::string& channel, const std::string& owner = "ala") {
    auto answer = call("save_message", R"({"id":")" + id + R"(","accountOwner":")" + owner +
                                           R"(","author":"ola","text":"t)" + id +
                                           R"(","channel":")" + channel + R"(","status":1})");
    ASSERT_TRUE(answer.ok) << answer.value;
  }

  std::string all_rows() {
    return rows(call("get_messages_by_ids", R"({"channel":"c","accountOwner":"ala","ids":[]})"));
  }

  // Declared before host, so the folder is removed only after host has let go of the database.
  TempDir dir;
  HostState host;
};

// The expected text is in the form that rows() gives.
struct QueryCase {
  const char* command;
  const char* payload;
  const char* expected;
};

TEST_F(MessageCacheTest, ReadsPagesByIdsAndNewestRows) {
  // Ids are text but are ordered by their number, so "011" is the newest of these and "9" comes
  // before "10". Sorted as text, "011" would come first.
  for (const char* id : {"9", "10", "8", "011"}) save(id, "c");
  // This row and the next belong to another channel and another owner, and must not turn up in the
  // pages of channel c for ala.
  save("12", "other");
  save("13", "c", "bob");
  // A page holds the newest rows, listed oldest first: limit 2 picks 10 and 011. A beforeId of
  // "0011" means 11, so 011 itself is left out and 8, 9 and 10 remain. A limit of -1 gives all
  // rows and 0 gives none. A beforeId that is not a number gives an empty page, not the newest
  // one. Asking by ids keeps the order asked, repeats a repeated id and skips unknown ones. A
  // limit of 25.0 is refused although it is a whole number.
  const QueryCase cases[] = {
      {"get_messages", R"({"channel":"c","accountOwner":"ala","limit":2})", "10@c 011@c"},
      {"get_messages", R"({"channel":"c","accountOwner":"ala","limit":2,"beforeId":null})",
       "10@c 011@c"},
      {"get_messages", R"({"channel":"c","accountOwner":"ala","limit":25,"beforeId":"10"})",
       "8@c 9@c"},
      {"get_messages", R"({"channel":"c","accountOwner":"ala","limit":25,"beforeId":"0011"})",
       "8@c 9@c 10@c"},
      {"get_messages", R"({"channel":"c","accountOwner":"ala","limit":0})", ""},
      {"get_messages", R"({"channel":"c","accountOwner":"ala","limit":-1})", "8@c 9@c 10@c 011@c"},
      {"get_messages", R"({"channel":"c","accountOwner":"ala","limit":25,"beforeId":"abc"})", ""},
      {"get_messages", R"({"channel":"c","accountOwner":"ala","limit":25,"beforeId":""})", ""},
      {"get_messages", R"({"channel":"c","accountOwner":"nobody","limit":25})", ""},
      {"get_messages_by_ids", R"({"channel":"c","accountOwner":"ala","ids":["10","x","9","10"]})",
       "10@c 9@c 10@c"},
      {"get_messages_by_ids", R"({"channel":"c","accountOwner":"ala","ids":["12","13"]})", ""},
      {"get_messages_by_ids", R"({"channel":"c","accountOwner":"ala","ids":[]})", ""},
      {"get_all_last_messages", R"({"accountOwner":"bob"})", "13@c"},
      {"get_messages", R"({"channel":"c","accountOwner":"ala"})",
       "error: invalid args `limit` for command `get_messages`: command get_messages missing "
       "required key limit"},
      {"get_messages", R"({"channel":"c","accountOwner":"ala","limit":"25"})",
       "error: invalid args `limit` for command `get_messages`: invalid type: string \"25\", "
       "expected i64"},
      {"get_messages", R"({"channel":"c","accountOwner":"ala","limit":25.0})",
       "error: invalid args `limit` for command `get_messages`: invalid type: floating point "
       "`25.0`, expected i64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.payload);
    EXPECT_EQ(rows(call(c.command, c.payload)), c.expected);
  }
  // Row order of the newest-per-channel answer is SQLite's; compare as a set.
  auto last = rows(call("get_all_last_messages", R"({"accountOwner":"ala"})"));
  EXPECT_TRUE(last == "011@c 12@other" || last == "12@other 011@c") << last;
}

TEST_F(MessageCacheTest, WritesRecordsInTheirExactJsonForm) {
  // The arguments use names like accountOwner, while the rows come back with names like
  // account_owner.
  ASSERT_TRUE(call("save_message",
                   R"({"id":"5","accountOwner":"ala","author":"ola","avatar":"😀","text":"a\"b",)"
                   R"("channel":"c","msgType":"text","fileData":"{\"name\":\"x\"}",)"
                   R"("timestamp":"1767222000000","status":2,"replyTo":"4"})")
                  .ok);
  // Fields left out here must come back as null, while the empty text stays an empty string.
  ASSERT_TRUE(call("save_message",
                   R"({"id":"6","accountOwner":"ala","author":"ola","text":"","channel":"c"})")
                  .ok);
  // Compares the dumped text, so the order of the fields, the escaping and the explicit nulls
  // count as well as the values.
  EXPECT_EQ(call("get_messages", R"({"channel":"c","accountOwner":"ala","limit":25})").value.dump(),
            R"([{"id":"5","account_owner":"ala","author":"ola","avatar":"😀","text":"a\"b",)"
            R"("channel":"c","msg_type":"text","file_data":"{\"name\":\"x\"}",)"
            R"("timestamp":"1767222000000","status":2,"reply_to":"4"},)"
            R"({"id":"6","account_owner":"ala","author":"ola","avatar":null,"text":"",)"
            R"("channel":"c","msg_type":null,"file_data":null,"timestamp":null,"status":null,)"
            R"("reply_to":null}])");
}

TEST_F(MessageCacheTest, SaveRuleMovesDeletesAndRefusesBadArguments) {
  save("1", "c");
  save("2", "c");
  // The steps run in order on the same rows. For a step that succeeds, expected is what is left of
  // its id in channels d and c; for a refused one it is the error text.
  const QueryCase steps[] = {
      // An id cached under another channel moves.
      {"save_message",
       R"({"id":"1","accountOwner":"ala","author":"o","text":"t","channel":"d","status":1})",
       "1@d"},
      // Status 0 removes the row whatever its channel; removing a missing row is no error.
      {"save_message",
       R"({"id":"1","accountOwner":"ala","author":"o","text":"t","channel":"c","status":0})", ""},
      {"save_message",
       R"({"id":"77","accountOwner":"ala","author":"o","text":"t","channel":"c","status":0})", ""},
      // Argument errors stop before the database: row 2 stays untouched.
      {"save_message",
       R"({"id":2,"accountOwner":"ala","author":"o","text":"t","channel":"c","status":0})",
       "error: invalid args `id` for command `save_message`: invalid type: integer `2`, expected "
       "a string"},
      {"save_message", R"({"id":"2","accountOwner":"ala","author":"o","text":"t","status":0})",
       "error: invalid args `channel` for command `save_message`: command save_message missing "
       "required key channel"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.payload);
    auto answer = call(step.command, step.payload);
    // A refused step changes nothing, so only its error is compared. This also keeps the step with
    // the numeric id away from the string read below.
    if (!answer.ok) {
      EXPECT_EQ(rows(answer), step.expected);
      continue;
    }
    EXPECT_EQ(answer.value, nullptr);
    auto id = json::parse(step.payload)["id"].get<std::string>();
    // Looks in d first, then in c, and joins the two results without a space. After the move only
    // "1@d" may appear; a copy left behind would give "1@d1@c".
    EXPECT_EQ(rows(call("get_messages_by_ids",
                        R"({"channel":"d","accountOwner":"ala","ids":[")" + id + R"("]})")) +
                  rows(call("get_messages_by_ids",
                            R"({"channel":"c","accountOwner":"ala","ids":[")" + id + R"("]})")),
              step.expected);
  }
  // Row 2 is still there although the refused steps with its id asked for status 0, which would
  // have deleted it.
  EXPECT_EQ(rows(call("get_messages", R"({"channel":"c","accountOwner":"ala","limit":9})")), "2@c");
}

TEST_F(MessageCacheTest, BatchIsAllOrNothing) {
  // An empty batch is a success, not an argument error.
  EXPECT_EQ(call("save_messages_batch", R"({"messages":[]})").value, nullptr);

  // The third message is refused by the database: none of the batch remains.
  exec(
      "CREATE TRIGGER refuse_3 BEFORE INSERT ON messages WHEN NEW.id = '3' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Row 9 exists before the batch, so that the batch has something to delete.
  save("9", "c");
  auto batch = R"({"messages":[
      {"id":"1","account_owner":"ala","author":"o","text":"a","channel":"c"},
      {"id":"9","account_owner":"ala","author":"o","text":"a","channel":"c","status":0},
      {"id":"3","account_owner":"ala","author":"o","text":"a","channel":"c"},
      {"id":"4","account_owner":"ala","author":"o","text":"a","channel":"c"}]})";
  // The trigger's own message comes back as the error. Records 1 and 9 stand before the refused 3,
  // so the rollback has to undo an insert and a delete: 1 is gone again and 9 is back.
  EXPECT_EQ(rows(call("save_messages_batch", batch)), "error: refused");
  EXPECT_EQ(rows(call("get_messages", R"({"channel":"c","accountOwner":"ala","limit":-1})")),
            "9@c");

  // A malformed record fails before any row is written.
  EXPECT_EQ(rows(call("save_messages_batch", R"({"messages":[
      {"id":"5","account_owner":"ala","author":"o","text":"a","channel":"c"},
      {"id":"6","account_owner":"ala","author":"o"}]})")),
            "error: invalid args `messages` for command `save_messages_batch`: missing field "
            "`text`");
  EXPECT_EQ(rows(call("save_messages_batch", R"({"messages":{}})")),
            "error: invalid args `messages` for command `save_messages_batch`: invalid type: map, "
            "expected a sequence");

  // The lock and the connection stay usable; a good batch commits as a whole.
  exec("DROP TRIGGER refuse_3");
  // The same batch, now without the trigger: 9 is deleted by its status 0, and 1, 3 and 4 are
  // added.
  ASSERT_TRUE(call("save_messages_batch", batch).ok);
  EXPECT_EQ(rows(call("get_messages", R"({"channel":"c","accountOwner":"ala","limit":-1})")),
            "1@c 3@c 4@c");
}

// A channel opening writes the cache while its reads wait: commits append to the log and do not
// wait for the disk, and what they wrote is there for the next start.
TEST_F(MessageCacheTest, CommitsGoToTheWriteAheadLogWithoutWaitingForTheDisk) {
  // Steps once and reads the first column. The text is copied into a string because SQLite's
  // column text does not outlive its statement.
  auto pragma = [&](const char* sql) {
    auto statement = host.db->connection.prepare(sql);
    EXPECT_TRUE(statement.ok() && statement.value().step().value()) << sql;
    return std::string(statement.value().column_text(0));
  };
  EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma("PRAGMA synchronous"), "1");  // NORMAL

  ASSERT_TRUE(call("save_messages_batch", R"({"messages":[
      {"id":"1","account_owner":"ala","author":"o","text":"a","channel":"c"}]})")
                  .ok);
  // The host drops its first connection before the file is opened again, so the read below shows
  // what the file holds and not what the old connection remembered.
  host.db.reset();
  auto reopened = open_message_db(dir.path() / "chat_history.db");
  ASSERT_TRUE(reopened.ok());
  host.db = std::make_shared<DbState>(std::move(reopened).value());
  EXPECT_EQ(rows(call("get_messages", R"({"channel":"c","accountOwner":"ala","limit":9})")), "1@c");
}

TEST_F(MessageCacheTest, SyncReconcilesStatusesAndReportsMissingIds) {
  save("1", "c");
  save("2", "c");
  // The account holds this id, but under a channel that the sync below does not ask about.
  save("50", "elsewhere");
  // With nothing to compare, both lists are still present and empty.
  EXPECT_EQ(call("sync_messages_sqlite", R"({"channel":"c","accountOwner":"ala","meta":[]})")
                .value.dump(),
            R"({"missing_ids":[],"edited_ids":[]})");

  // Each entry takes a different way. 1 is cached with status 1 and now has 3, so it counts as
  // edited; 2 is unchanged. 7 is unknown and reported missing. 8 is unknown too, but its status 0
  // makes a placeholder row instead. 9 comes as an array and is read like the objects. 50 is
  // cached only under another channel, so it is missing here.
  const char* meta =
      R"({"channel":"c","accountOwner":"ala","meta":[
         {"id":"1","status":3},{"id":"2","status":1},{"id":"7","status":1},
         {"id":"8","status":0},["9",2],{"id":"50","status":1}]})";
  // Row 1 was edited twice since it was cached: its text is old, once; then its status is known.
  for (const char* edited : {R"(["1"])", "[]"}) {
    SCOPED_TRACE(edited);
    auto answer = call("sync_messages_sqlite", meta);
    // The missing ids stay the same in both rounds because a sync only reports them and does not
    // add them. The edit of row 1 is reported in the first round only, since that round stored
    // status 3.
    EXPECT_EQ(answer.value.dump(),
              std::string(R"({"missing_ids":["7","9","50"],"edited_ids":)") + edited + "}");
    auto cached = call("get_messages", R"({"channel":"c","accountOwner":"ala","limit":-1})").value;
    // Rows 1 and 2 and the placeholder 8; the second round must not add another placeholder.
    ASSERT_EQ(cached.size(), 3u);
    EXPECT_EQ(cached[0]["status"], 3);  // status updated, text kept
    EXPECT_EQ(cached[0]["text"], "t1");
    EXPECT_EQ(cached[1]["status"], 1);
    EXPECT_EQ(cached[2].dump(),
              R"({"id":"8","account_owner":"ala","author":"System","avatar":null,"text":"",)"
              R"("channel":"c","msg_type":null,"file_data":null,"timestamp":null,"status":0,)"
              R"("reply_to":null})");
  }

  // A placeholder for an id the account holds under another channel breaks the key; the
  // entries before it stay handled.
  auto answer = call("sync_messages_sqlite", R"({"channel":"c","accountOwner":"ala","meta":[
      {"id":"2","status":5},{"id":"50","status":0},{"id":"1","status":9}]})");
  // The key is the id with its owner, without the channel, so a placeholder for 50 in c collides
  // with the row in the other channel.
  EXPECT_EQ(rows(answer), "error: UNIQUE constraint failed: messages.id, messages.account_owner");
  auto cached =
      call("get_messages_by_ids", R"({"channel":"c","accountOwner":"ala","ids":["1","2"]})").value;
  // Row 1 stood after the failing entry and keeps 3, while row 2 stood before it and has its new
  // 5. Unlike a batch save, a sync is not undone as a whole.
  EXPECT_EQ(cached[0]["status"], 3);
  EXPECT_EQ(cached[1]["status"], 5);

  // The newest row of a channel may be a placeholder.
  call("sync_messages_sqlite",
       R"({"channel":"c","accountOwner":"ala","meta":[{"id":"99","status":0}]})");
  // 99 is the highest id in channel c, so its placeholder must be the row given for that channel.
  auto last = call("get_all_last_messages", R"({"accountOwner":"ala"})").value;
  // The rows are searched because the order of the channels in this answer is not fixed.
  bool placeholder_is_newest = false;
  for (const auto& row : last)
    placeholder_is_newest |= row["id"] == "99" && row["author"] == "System";
  EXPECT_TRUE(placeholder_is_newest) << last;
}

TEST_F(MessageCacheTest, ReadsOddStoredValuesByTheRowRules) {
  // Values another writer could have left: blobs, reals, text in the status column, bytes that
  // are not UTF-8, and two ids with the same integer value.
  exec(
      "INSERT INTO messages VALUES ('5', 'ala', CAST(X'FF' AS TEXT), 'x', 'c', X'00', X'01', "
      "X'03', NULL, 'abc', X'02')");
  exec(
      "INSERT INTO messages VALUES ('05', 'ala', 'o', 'y', 'c', NULL, NULL, NULL, NULL, 2.5, '3')");
  exec(
      "INSERT INTO messages VALUES (X'3131', 'ala', 'o', 'z', 'b', NULL, 'text', NULL, NULL, 4, "
      "NULL)");
  auto got =
      call("get_messages_by_ids", R"({"channel":"c","accountOwner":"ala","ids":["5","05"]})");
  ASSERT_TRUE(got.ok);
  // Bytes that are not UTF-8 make the author empty. Blobs in the optional fields read as null,
  // except msg_type, which becomes "text"; a stored NULL there stays null. The statuses 'abc' and
  // 2.5 both read as 1.
  EXPECT_EQ(
      got.value.dump(),
      R"([{"id":"5","account_owner":"ala","author":"","avatar":null,"text":"x","channel":"c",)"
      R"("msg_type":"text","file_data":null,"timestamp":null,"status":1,"reply_to":null},)"
      R"({"id":"05","account_owner":"ala","author":"o","avatar":null,"text":"y","channel":"c",)"
      R"("msg_type":null,"file_data":null,"timestamp":null,"status":1,"reply_to":"3"}])");
  // "5" and "05" have the same number, so neither is newer and both come back for channel c. The
  // row in b has a blob as its id, which reads as empty and gives "@b".
  auto last = rows(call("get_all_last_messages", R"({"accountOwner":"ala"})"));
  for (const char* row : {"5@c", "05@c", "@b"}) {
    // Spaces are put around both sides so that "5@c" is not found inside "05@c".
    EXPECT_NE((" " + last + " ").find(std::string(" ") + row + " "), std::string::npos) << last;
  }
  // The three rows were found above, so an equal length means there is nothing else in the answer,
  // whatever the order.
  EXPECT_EQ(last.size(), std::string("5@c 05@c @b").size()) << last;
  auto page = call("get_messages", R"({"channel":"b","accountOwner":"ala","limit":1})");
  EXPECT_EQ(page.value.at(0)["id"], "") << "a blob id reads as empty text";
}

TEST_F(MessageCacheTest, PagesSeekTheIdIndexInsteadOfSortingTheChannel) {
  for (auto sql : {message_sql::kPageNewest, message_sql::kPageOlder}) {
    // EXPLAIN QUERY PLAN gives one row for each step of the plan, with the description in column
    // 3, and does not run the query itself.
    auto plan = host.db->connection.prepare("EXPLAIN QUERY PLAN " + std::string(sql));
    ASSERT_TRUE(plan.ok());
    std::string steps;
    while (plan.value().step().value()) steps += std::string(plan.value().column_text(3)) + "; ";
    // The text searched for stops after channel=? without the closing bracket, so a plan that also
    // bounds the id still matches.
    EXPECT_NE(steps.find("USING INDEX messages_owner_channel_id (account_owner=? AND channel=?"),
              std::string::npos)
        << steps;
    // SQLite names a temporary B-tree in the plan when it has to sort, which would make a page
    // cost more as its channel grows.
    EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
  }
}

// The window's thread only hands the commands over: they run one after the other on a thread of
// their own, in the order called, so a read sees the saves asked for before it.
TEST_F(MessageCacheTest, CommandsLeaveTheCallingThreadAndRunInTheOrderCalled) {
  // Each read shows whether the writes before it have run: the first must find both rows of the
  // batch, the later ones must miss the deleted row 1 and see row 2 with status 4.
  const std::pair<const char*, const char*> calls[] = {
      {"save_messages_batch", R"({"messages":[
          {"id":"1","account_owner":"ala","author":"o","text":"a","channel":"c"},
          {"id":"2","account_owner":"ala","author":"o","text":"b","channel":"c"}]})"},
      {"get_messages", R"({"channel":"c","accountOwner":"ala","limit":9})"},
      {"save_message",
       R"({"id":"1","accountOwner":"ala","author":"o","text":"a","channel":"c","status":0})"},
      {"sync_messages_sqlite",
       R"({"channel":"c","accountOwner":"ala","meta":[{"id":"2","status":4},{"id":"3","status":1}]})"},
      {"get_messages_by_ids", R"({"channel":"c","accountOwner":"ala","ids":["1","2"]})"},
      {"get_all_last_messages", R"({"accountOwner":"ala"})"},
  };
  Answers answers;
  std::mutex threads_mutex;
  std::set<std::thread::id> threads;
  // Wraps the real responder to note which thread delivers each answer, then passes the answer on
  // unchanged.
  Responder noting = [&, inner = answers.responder()](CommandAnswer answer) {
    {
      std::lock_guard lock(threads_mutex);
      threads.insert(std::this_thread::get_id());
    }
    inner(std::move(answer));
  };
  std::thread::id caller;
  // Lives outside the block that holds the lock. The future's destructor waits for its task, so
  // inside the block it could wait for calls that are themselves waiting for that lock.
  std::future<void> calling;
  bool returned = false;
  bool answered_early = false;
  {
    // Whatever runs the commands waits for the cache's lock, held here.
    std::unique_lock held(host.db->mutex);
    // The calls need a thread other than this one: if handle_invoke ran a command directly, it
    // would wait for the lock held here, and this thread could never release it.
    calling = std::async(std::launch::async, [&] {
      caller = std::this_thread::get_id();
      for (const auto& [name, payload] : calls) {
        EXPECT_TRUE(handle_invoke(host, {name, json::parse(payload), nullptr, noting}));
      }
    });
    // Generous for a loaded machine; a passing run does not wait for it.
    returned = calling.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Taken while the lock is still held, when no command can have finished.
    answered_early = !answers.now().empty();
  }
  // By now the lock is free, so even calls that were blocked come to an end. The wait also makes
  // caller ready to be read below.
  calling.wait();
  ASSERT_TRUE(returned) << "the calls held their thread until the cache was free";
  EXPECT_FALSE(answered_early);

  const auto got = answers.wait_for(std::size(calls));
  ASSERT_EQ(got.size(), std::size(calls));
  for (const auto& answer : got) EXPECT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(rows(got[1]), "1@c 2@c") << "the read did not see the batch saved before it";
  // 3 was never saved, so it is missing. 2 was saved without a status, so the status 4 counts as
  // an edit.
  EXPECT_EQ(got[3].value.dump(), R"({"missing_ids":["3"],"edited_ids":["2"]})");
  // Row 1 deleted and row 2's status changed before the read.
  ASSERT_EQ(rows(got[4]), "2@c");
  EXPECT_EQ(got[4].value[0]["status"], 4);
  EXPECT_EQ(rows(got[5]), "2@c");
  std::lock_guard lock(threads_mutex);
  // All the answers came from one thread, and the next check shows that it was not the caller's.
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(caller), 0u);
}

// The spell checker's dictionary may take a second to open: its commands wait on their own
// thread, and the cache's do not wait behind them.
TEST_F(MessageCacheTest, CommandsDoNotWaitBehindASpellCommand) {
  std::promise<void> gate;
  // The opening is held at the gate and then fails, so the spell command stays pending for as long
  // as the cache commands need.
  host.spell = SpellService::start([released = gate.get_future().share()](std::string& error) {
    released.wait();
    error = "no dictionary here";
    return std::unique_ptr<SpellChecker>();
  });
  Answers spelling;
  // Asked first, so with one shared queue the cache commands would be stuck behind it.
  ASSERT_TRUE(handle_invoke(
      host, {"get_spell_suggestions", json{{"word", "ktory"}}, nullptr, spelling.responder()}));
  const std::pair<const char*, const char*> calls[] = {
      {"save_message",
       R"({"id":"1","accountOwner":"ala","author":"o","text":"a","channel":"c","status":1})"},
      {"get_messages_by_ids", R"({"channel":"c","accountOwner":"ala","ids":["1"]})"},
  };
  Answers cache;
  for (const auto& [name, payload] : calls) {
    EXPECT_TRUE(handle_invoke(host, {name, json::parse(payload), nullptr, cache.responder()}));
  }
  const auto got = cache.wait_for(2);
  // Noted before the gate opens, to show that the cache answers came while the spell command was
  // still waiting.
  const bool spell_answered = !spelling.now().empty();
  gate.set_value();
  ASSERT_EQ(got.size(), 2u) << "the cache waited behind the spell checker";
  EXPECT_FALSE(spell_answered);
  EXPECT_EQ(rows(got[1]), "1@c");
  const auto spelled = spelling.wait_for(1);
  ASSERT_EQ(spelled.size(), 1u);
  // A dictionary that cannot be opened still gives the waiting command an answer, as an error, so
  // the interface is not left without one.
  EXPECT_FALSE(spelled[0].ok);
}

}  // namespace
}  // namespace kolvane
