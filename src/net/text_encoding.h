#pragma once

// Turning bytes from the network into valid UTF-8 text (JSON and the regular expressions need it).

#include <optional>
#include <string>
#include <string_view>

namespace kolvane {

// UTF-8 with each invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// The `charset` parameter of a Content-Type value, if any.
std::optional<std::string> charset_of(std::string_view content_type);

// Bytes in `charset` as UTF-8; UTF-8 when the charset is absent or unknown. Undecodable
// sequences become U+FFFD.
std::string decode_text(std::string_view bytes, const std::optional<std::string>& charset);

}  // namespace kolvane
