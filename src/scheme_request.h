#pragma once

// The seam of the shell's custom http schemes (`http://media.localhost/...`): the request as the
// shell hands it to a scheme handler, and the responder through which the handler answers, at
// once or later, from any thread, whole or streamed. Plain C++; src/app/ adapts the shell's own.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_handle.h"

namespace kolvane {

using SchemeHeaders = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
  std::string method;
  std::string url;  // as the page asked for it, e.g. http://media.localhost/media?fileId=...
  SchemeHeaders headers;

  // The first header of that name (case-insensitive), or none.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n.size() == name.size() &&
          std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        return v;
      }
    }
    return std::nullopt;
  }
};

// Thread-safe; dropping it without an answer answers 500.
class SchemeResponder {
 public:
  virtual ~SchemeResponder() = default;
  // The whole answer at once.
  virtual void respond(int status, const SchemeHeaders& headers, std::string_view body) = 0;
  // A streamed answer: the head (with the body's length when known), then chunks, then end().
  // Both answer false once the page has gone away.
  virtual bool begin(int status, const SchemeHeaders& headers,
                     std::optional<std::uint64_t> length) = 0;
  virtual bool write(std::string_view chunk) = 0;
  virtual void end() = 0;
};

// Called on the event-loop thread for every request of the scheme; must not block.
using SchemeHandler = std::function<void(std::shared_ptr<AppHandle>, SchemeRequest,
                                         std::shared_ptr<SchemeResponder>)>;

}  // namespace kolvane
