// The message commands on a cache of 1,000,000 rows across 1,000 channels of one account, first
// with the table alone, then with the id expression index. Prints each query's plan per phase.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "cache/message_cache.h"

namespace {

using namespace kolvane;

// Times the message cache's reads and writes against one SQLite file, running the same set of
// benchmarks twice. main builds the cache first, then registers the table-only set ahead of the
// indexed one; each benchmark calls enter_phase, and the first indexed one creates the index. The
// order matters because the database, the g_indexed flag and the channel cursor are shared by all
// of them and nothing drops the index again. Every timed call is checked for failure, and the
// reads for their row count as well.
constexpr int kRows = 1'000'000;
constexpr int kChannels = 1'000;
constexpr int kRowsPerChannel = kRows / kChannels;
// Ids grow with the row and all have 18 digits, the last being 100,000,000,999,999,000, so they
// sort the same as text and as numbers.
constexpr std::int64_t kFirstId = 100'000'000'000'000'000;
constexpr std::int64_t kIdStep = 1'000;
constexpr std::int64_t kPage = 25;
const std::string kOwner = "ala";

// Messages arrive interleaved across channels: row i belongs to channel i % kChannels.
std::string message_id(int row) { return std::to_string(kFirstId + row * kIdStep); }
std::string channel_id(int channel) { return std::to_string(2'000'000'000'000'000 + channel); }
// The nth message of a channel, counted from 0 at the oldest: channel 7 and nth 500 give row
// 500,007 and id 100,000,000,500,007,000.
std::string id_in_channel(int channel, int nth) { return message_id(nth * kChannels + channel); }

// Depends on the row alone, so a row made again carries the same id and channel and can stand in
// for the stored one.
ChatMessage make_message(int row) {
  return ChatMessage{message_id(row),
                     kOwner,
                     "user" + std::to_string(row % 50),
                     "😀",
                     "message number " + std::to_string(row) + " with some ordinary text",
                     channel_id(row % kChannels),
                     "text",
                     std::nullopt,
                     std::to_string(1767222000000 + row),
                     1,
                     std::nullopt};
}

std::filesystem::path g_path;
std::shared_ptr<DbState> g_db;

void build_cache() {
  g_path = std::filesystem::temp_directory_path() /
           ("kolvane-bench-" + std::to_string(getpid()) + ".db");
  // A file left under the same name would bring its old rows into the new cache.
  std::filesystem::remove(g_path);
  auto connection = open_message_db(g_path);
  if (!connection || !create_messages_table(connection.value())) {
    std::cerr << "cannot create the cache at " << g_path << "\n";
    std::exit(1);
  }
  g_db = std::make_shared<DbState>(std::move(connection).value());
  constexpr int kBatch = 10'000;
  for (int start = 0; start < kRows; start += kBatch) {
    std::vector<ChatMessage> batch;
    // No check against kRows is needed as long as kRows is a multiple of kBatch; here that gives
    // 100 full batches.
    for (int row = start; row < start + kBatch; ++row) batch.push_back(make_message(row));
    if (!save_messages_batch(batch, g_db)) std::exit(1);
  }
}

void print_plans(const char* phase) {
  const std::pair<const char*, std::string_view> queries[] = {
      {"page-newest", message_sql::kPageNewest},
      {"page-older", message_sql::kPageOlder},
      {"row-by-id", message_sql::kRowById},
      {"newest-per-channel", message_sql::kNewestPerChannel},
      {"cached-status", message_sql::kCachedStatus},
  };
  std::cout << "== query plans, " << phase << "\n";
  for (const auto& [name, sql] : queries) {
    // EXPLAIN QUERY PLAN does not run the query itself, so its parameters can stay unbound. Column
    // 3 of each row is the readable detail of one plan step.
    auto plan = g_db->connection.prepare("EXPLAIN QUERY PLAN " + std::string(sql));
    if (!plan) continue;
    std::cout << name << ":";
    while (plan.value().step().value()) std::cout << " | " << plan.value().column_text(3);
    std::cout << "\n";
  }
  std::cout << std::flush;
}

bool g_indexed = false;

// Benchmarks run in registration order: the table-only phase first, then the index is built
// (outside any timing) before the first benchmark of the second phase.
void enter_phase(bool indexed) {
  // The library may call a benchmark function several times while it settles the iteration count;
  // in the registered order only the first call of the indexed phase gets past this line.
  if (indexed == g_indexed) return;
  if (!g_db->connection.execute(kCreateMessagesIdIndex)) std::exit(1);
  g_indexed = true;
  print_plans("with the id index");
}

int g_next_channel = 0;
// 7 shares no factor with 1,000, so all channels are visited before one repeats: 7, 14, up to 994,
// then 1. The position carries over from one benchmark to the next.
int next_channel() { return g_next_channel = (g_next_channel + 7) % kChannels; }

void newest_page(benchmark::State& state, bool indexed) {
  enter_phase(indexed);
  for (auto _ : state) {
    auto rows = get_messages(channel_id(next_channel()), kOwner, kPage, std::nullopt, g_db);
    if (!rows || rows.value().size() != kPage) state.SkipWithError("wrong page");
    benchmark::DoNotOptimize(rows);
  }
}

void older_page(benchmark::State& state, bool indexed) {
  enter_phase(indexed);
  for (auto _ : state) {
    int channel = next_channel();
    // The cursor is the channel's message 500, which leaves 500 older ones, more than a full page.
    auto rows = get_messages(channel_id(channel), kOwner, kPage,
                             id_in_channel(channel, kRowsPerChannel / 2), g_db);
    if (!rows || rows.value().size() != kPage) state.SkipWithError("wrong page");
    benchmark::DoNotOptimize(rows);
  }
}

void by_ids(benchmark::State& state, bool indexed) {
  enter_phase(indexed);
  for (auto _ : state) {
    int channel = next_channel();
    std::vector<std::string> ids;
    for (int nth = 100; nth < 100 + kPage; ++nth) ids.push_back(id_in_channel(channel, nth));
    auto rows = get_messages_by_ids(channel_id(channel), kOwner, ids, g_db);
    if (!rows || rows.value().size() != kPage) state.SkipWithError("wrong rows");
    benchmark::DoNotOptimize(rows);
  }
}

void all_last(benchmark::State& state, bool indexed) {
  enter_phase(indexed);
  for (auto _ : state) {
    auto rows = get_all_last_messages(kOwner, g_db);
    if (!rows || rows.value().size() != kChannels) state.SkipWithError("wrong rows");
    benchmark::DoNotOptimize(rows);
  }
}

// 20 entries: 15 cached (their status flips each round, so each is updated) and 5 missing.
void sync_meta(benchmark::State& state, bool indexed) {
  enter_phase(indexed);
  std::int64_t round = 0;
  for (auto _ : state) {
    int channel = next_channel();
    std::vector<MessageMeta> meta;
    for (int nth = 200; nth < 215; ++nth)
      meta.push_back({id_in_channel(channel, nth), 1 + round % 2});
    // These ids lie just below kFirstId, where no row was ever stored, so exactly these five must
    // come back as missing.
    for (int k = 1; k <= 5; ++k) meta.push_back({std::to_string(kFirstId - k), 1});
    auto result = sync_messages_sqlite(channel_id(channel), kOwner, meta, g_db);
    if (!result || result.value().missing_ids.size() != 5) state.SkipWithError("wrong sync");
    ++round;
  }
}

// Rewrites existing rows, so the cache keeps its size.
void save_batch(benchmark::State& state, bool indexed) {
  enter_phase(indexed);
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int channel = next_channel();
    std::vector<ChatMessage> batch;
    for (int nth = 0; nth < count; ++nth) {
      // The remainder keeps nth inside the channel's 1,000 rows; with 1,000 entries the batch
      // covers the whole channel once.
      batch.push_back(make_message((nth % kRowsPerChannel) * kChannels + channel));
    }
    if (!save_messages_batch(batch, g_db)) state.SkipWithError("batch failed");
  }
}

void register_phase(const std::string& phase, bool indexed) {
  benchmark::RegisterBenchmark(("get_messages_newest/" + phase).c_str(), newest_page, indexed);
  benchmark::RegisterBenchmark(("get_messages_older/" + phase).c_str(), older_page, indexed);
  benchmark::RegisterBenchmark(("get_messages_by_ids_25/" + phase).c_str(), by_ids, indexed);
  benchmark::RegisterBenchmark(("sync_messages_sqlite_20/" + phase).c_str(), sync_meta, indexed);
  benchmark::RegisterBenchmark(("save_messages_batch/" + phase).c_str(), save_batch, indexed)
      ->Arg(25)
      ->Arg(1000);
  benchmark::RegisterBenchmark(("get_all_last_messages/" + phase).c_str(), all_last, indexed)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  build_cache();

  print_plans("table only");
  register_phase("table_only", false);
  register_phase("id_index", true);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Lets go of the connection before its file is removed.
  g_db.reset();
  std::filesystem::remove(g_path);
  return 0;
}
