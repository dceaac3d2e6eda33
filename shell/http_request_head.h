#pragma once

// Reading a request head of the loopback listener: the request line, the header lines, and how
// long the body that follows is. Plain C++, so that it can be fuzzed without the shell.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http_listener.h"

namespace kolvane::shell {

struct RequestHead {
  std::string method;
  std::string target;
  std::string version;
  HttpHeaders headers;  // names and values without the blanks around them
};

// The head up to its empty line (that line excluded); none without a request line of three parts,
// or with a header line that a server must refuse (RFC 9112 5.1, 5.2): white space between a
// field's name and its colon, or a line folded onto the one before it (starting with a blank).
// Either could be read as a header that another reader does not see. Lines without a colon are
// skipped.
std::optional<RequestHead> parse_request_head(std::string_view head);

// How many body bytes follow the head: 0 without a Content-Length. None when the framing cannot
// be trusted, since the body would then be read as the next request: a Content-Length that is not
// a plain decimal of at most 64 bits, two that differ, or any Transfer-Encoding.
std::optional<std::uint64_t> request_body_length(const HttpHeaders& headers);

// ASCII letters compared without regard to case.
bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace kolvane::shell
