#pragma once

// Loopback stand-ins for the four Google hosts the media side fetches from: the Drive API, the
// image host, the drive's web host (download page) and its content host. Each answers through a
// route table that a test fills: exact request target (path and query) to answer; anything else
// is a plain-text 404.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "media/drive_upstream.h"
#include "stub_server.h"

namespace kolvane::test {

class RoutedStub {
 public:
  RoutedStub()
      : m_server([this](const StubRequest& request) {
          StubServer::Handler handler;
          {
            std::lock_guard lock(m_mutex);
            handler = m_handler;
            const auto route = m_routes.find(request.target);
            if (!handler && route != m_routes.end()) return route->second;
          }
          if (handler) return handler(request);
          return StubAnswer(404, {{"Content-Type", "text/plain"}}, "no route");
        }) {}

  void route(const std::string& target, StubAnswer answer) {
    std::lock_guard lock(m_mutex);
    m_routes.insert_or_assign(target, std::move(answer));
  }
  // Answers every request through `handler` instead of the routes.
  void handle(StubServer::Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> targets;
    for (const auto& request : m_server.requests()) targets.push_back(request.target);
    return targets;
  }
  std::vector<StubRequest> requests() const { return m_server.requests(); }
  int open_connections() const { return m_server.open_connections(); }
  std::string url() const { return m_server.url(); }
  void stop() { m_server.stop(); }

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, StubAnswer> m_routes;
  StubServer::Handler m_handler;
  StubServer m_server;  // last: stops before the routes go away
};

inline constexpr const char* kTestApiKey = "AIzaTestKey_000000000000000000000000-00";

struct DriveStandIns {
  RoutedStub api;
  RoutedStub image;
  RoutedStub web;
  RoutedStub content;

  DriveUpstream upstream() const {
    return {api.url(), image.url(), web.url(), content.url(), kTestApiKey};
  }
  static std::string token_path(const std::string& id) {
    return "/drive/v3/files/" + id + "?alt=media&acknowledgeAbuse=true&supportsAllDrives=true";
  }
  static std::string key_path(const std::string& id) {
    return "/drive/v3/files/" + id + "?alt=media&key=" + kTestApiKey + "&acknowledgeAbuse=true";
  }
  static std::string image_path(const std::string& id) { return "/d/" + id + "=s0"; }
  static std::string page_path(const std::string& id) {
    return "/uc?export=download&id=" + id + "&confirm=t";
  }
};

}  // namespace kolvane::test
