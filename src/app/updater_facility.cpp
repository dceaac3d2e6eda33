/*
 * Serves the shell's update commands: check asks the endpoint for an offer and stores it under a
 * resource id, download fetches and verifies that offer's package, and install hands the stored
 * bytes to replace_executable. Each accepted command runs on its own detached thread, and the
 * commands meet in a mutex-guarded table of offers. A check must therefore come first, and its id
 * is passed to the later commands. Replies and progress events go through the gate, so they are
 * dropped once the program begins to end.
 */
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/program_facilities.h"
#include "events.h"
#include "net/http_client.h"
#include "update/update_package.h"

namespace kolvane {

namespace {

constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;
constexpr std::size_t kMaxPackageBytes = 1024ull * 1024 * 1024;
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr int kMaxRedirects = 5;
constexpr int kNoContent = 204;

// Invalid UTF-8 in a string is replaced instead of making the dump throw; an exception escaping a
// worker thread would end the process.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A missing date or note reaches the caller as JSON null, not as an empty string.
nlohmann::json or_null(const std::string& text) {
  return text.empty() ? nlohmann::json() : nlohmann::json(text);
}

bool success(int status) { return status >= 200 && status < 300; }

// The package stays empty until run_download has checked its signature, and run_install relies on
// that to refuse anything else.
struct Offer {
  UpdateOffer offer;
  std::optional<std::vector<std::uint8_t>> package;  // verified
};

// Offers by resource id, shared with the worker threads.
struct Offers {
  // Guards both the map and the counter. Hold it for lookups and stores, not during network or
  // disk work.
  std::mutex mutex;
  std::map<std::int64_t, Offer> by_id;
  // Grows with each stored offer, so an id is not given to a second one.
  std::int64_t next_id = 1;
};

// Configuration, offers and gate are held by shared pointer because each worker thread takes its
// own share and may outlive this object.
class UpdaterFacility final : public shell::Facility {
 public:
  UpdaterFacility(UpdaterConfig config, std::shared_ptr<ShellGate> gate)
      : config_(std::make_shared<const UpdaterConfig>(std::move(config))),
        offers_(std::make_shared<Offers>()),
        gate_(std::move(gate)) {}

  std::string_view name() const override { return "updater"; }

  // Returns false, without replying, for a command that is not one of the four. True means the
  // reply was given here or is left to the worker thread.
  bool call(shell::App& app, std::string_view command, const QJsonObject& args,
            const shell::Call& call) override {
    static const std::array<std::string_view, 4> kCommands{"check", "download", "install",
                                                           "download_and_install"};
    if (std::find(kCommands.begin(), kCommands.end(), command) == kCommands.end()) return false;
    if (config_->public_key.empty()) {
      call.reply.error("updates are off: this build has no update public key");
      return true;
    }
    // A missing or non-integer rid becomes -1. Ids start at 1, so the lookup then fails with the
    // ordinary error text.
    const std::int64_t rid = args.value("rid").toInteger(-1);
    std::string on_event = args.value("onEvent").toString().toStdString();
    if (!on_event.empty() && !shell::valid_event_name(on_event)) {
      call.reply.error("onEvent is not a valid event name");
      return true;
    }
    // download_and_install sets both flags, so it runs the two steps in turn; check sets neither.
    const bool fetch = command == "download" || command == "download_and_install";
    const bool install = command == "install" || command == "download_and_install";
    // Network and disk work stay off the loop thread; what it sends the shell passes the gate,
    // since the program may end meanwhile.
    std::thread([config = config_, offers = offers_, gate = gate_, call_reply = call.reply, &app,
                 check = command == "check", fetch, install, rid, on_event = std::move(on_event)] {
      const auto reply = [&](bool ok, const std::string& text) {
        // Once the gate has closed the answer is silently discarded.
        gate->pass([&] { ok ? call_reply.ok(text) : call_reply.error(text); });
      };
      std::optional<std::string> error;
      if (check) {
        auto answer = run_check(*config, *offers);
        if (!answer) return reply(false, answer.error());
        return reply(true, answer.value());
      }
      if (fetch)
        error = run_download(*config, *offers, rid, [&](const nlohmann::json& event) {
          if (!on_event.empty()) gate->pass([&] { app.emit_event(on_event, dump(event)); });
        });
      // A failed download leaves its error set, which skips the install and becomes the reply.
      if (!error && install) error = run_install(*config, *offers, rid);
      if (error) return reply(false, *error);
      reply(true, "null");
    }).detach();
    return true;
  }

 private:
  // Gives the reply as JSON text: an object describing the offer, or "null" when there is nothing
  // to install.
  static Result<std::string> run_check(const UpdaterConfig& config, Offers& offers) {
    auto client = http::Client::create();
    if (!client) return fail(client.error());
    auto response = client.value().get(config.endpoint, {{"Accept", "application/json"}});
    if (!response) return fail(response.error());
    http::Response& r = response.value();
    // Tested before the general success range, since 204 lies within it but brings no offer to
    // parse.
    if (r.status() == kNoContent) return std::string("null");
    if (!success(r.status())) {
      return fail("the update endpoint answered " + std::to_string(r.status()));
    }
    auto body = r.read_all(kMaxAnswerBytes);
    if (!body) return fail(body.error());
    std::string error;
    auto offer = parse_update_offer(body.value(), error);
    if (!offer) return fail(error);
    // Only a newer version is an update.
    auto order = compare_versions(offer->version, config.current_version);
    // An empty comparison result counts as no update, as does an equal or older version: offering
    // 1.2.0 to a running 1.2.0 answers "null" and stores nothing.
    if (!order || *order <= 0) return std::string("null");

    std::lock_guard lock(offers.mutex);
    const std::int64_t rid = offers.next_id++;
    // Built before the offer is moved into the map, because it still reads the offer's strings.
    nlohmann::json answer{{"rid", rid},
                          {"currentVersion", config.current_version},
                          {"version", offer->version},
                          {"date", or_null(offer->pub_date)},
                          {"body", or_null(offer->notes)},
                          {"rawJson", nlohmann::json::parse(body.value(), nullptr, false)}};
    offers.by_id.emplace(rid, Offer{std::move(*offer), std::nullopt});
    return dump(answer);
  }

  // Returns a copy, so the caller can download without holding the lock.
  static std::optional<UpdateOffer> find(Offers& offers, std::int64_t rid) {
    std::lock_guard lock(offers.mutex);
    auto it = offers.by_id.find(rid);
    if (it == offers.by_id.end()) return std::nullopt;
    return it->second.offer;
  }

  // Returns nothing on success, else the error text. Progress runs on the calling worker thread,
  // in the order the data arrives.
  template <class Progress>
  static std::optional<std::string> run_download(const UpdaterConfig& config, Offers& offers,
                                                 std::int64_t rid, Progress progress) {
    auto offer = find(offers, rid);
    if (!offer) return "no update with this id; check for updates first";
    http::ClientOptions options;
    options.max_redirects = kMaxRedirects;
    auto client = http::Client::create(options);
    if (!client) return client.error();
    auto response = client.value().get(offer->url);
    if (!response) return response.error();
    http::Response& r = response.value();
    if (!success(r.status())) return "the update package answered " + std::to_string(r.status());

    nlohmann::json started{{"event", "Started"}, {"data", nlohmann::json::object()}};
    // The length is only reported to the listener; the size limit below counts the bytes really
    // received.
    if (auto length = r.header("Content-Length")) {
      std::uint64_t value = 0;
      if (std::from_chars(length->data(), length->data() + length->size(), value).ec ==
          std::errc{}) {
        started["data"]["contentLength"] = value;
      }
    }
    progress(started);
    std::vector<std::uint8_t> package;
    std::array<char, kChunkBytes> chunk;
    for (;;) {
      auto n = r.read(chunk);
      if (!n) return n.error();
      if (n.value() == 0) break;
      // Checked before appending, so the buffer cannot pass the limit: a package of exactly 1 GiB
      // is accepted, one byte more is refused.
      if (package.size() + n.value() > kMaxPackageBytes) return "the update package is too large";
      package.insert(package.end(), chunk.begin(), chunk.begin() + n.value());
      // Carries the size of this chunk, not a running total; the listener adds them up. Reads of
      // 65536 and 1000 bytes give two events with those numbers.
      progress({{"event", "Progress"}, {"data", {{"chunkLength", n.value()}}}});
    }
    // Says only that all bytes have arrived. The signature check follows, and a failure there
    // comes as the command's error reply.
    progress({{"event", "Finished"}});
    // A package that does not verify under the build's key is dropped here.
    if (auto bad = verify_minisign(config.public_key, offer->signature, package)) return bad;
    // Taken only now, so other commands could use the table during the transfer. A repeated
    // download replaces the stored package.
    std::lock_guard lock(offers.mutex);
    offers.by_id[rid].package = std::move(package);
    return std::nullopt;
  }

  static std::optional<std::string> run_install(const UpdaterConfig& config, Offers& offers,
                                                std::int64_t rid) {
    // Copied out under the lock so that replacing the executable, which is slow disk work, runs
    // without it.
    std::vector<std::uint8_t> package;
    {
      std::lock_guard lock(offers.mutex);
      auto it = offers.by_id.find(rid);
      if (it == offers.by_id.end() || !it->second.package) {
        return "no verified download for this update; download it first";
      }
      package = *it->second.package;
    }
    if (config.executable.empty()) return "the running executable's path is unknown";
    return replace_executable(config.executable, package);
  }

  std::shared_ptr<const UpdaterConfig> config_;
  std::shared_ptr<Offers> offers_;
  std::shared_ptr<ShellGate> gate_;
};

}  // namespace

std::unique_ptr<shell::Facility> make_updater_facility(UpdaterConfig config,
                                                       std::shared_ptr<ShellGate> gate) {
  return std::make_unique<UpdaterFacility>(std::move(config), std::move(gate));
}

}  // namespace kolvane
