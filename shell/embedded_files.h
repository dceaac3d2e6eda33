#pragma once

// The table of interface files compiled into the program, each kept as one brotli stream.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kolvane::shell {

struct EmbeddedFile {
  std::string_view path;         // key, e.g. "/index.html"
  std::string_view brotli;       // the compressed bytes
  std::size_t plain_size = 0;    // size after decompression
  std::string_view csp_sources;  // hash sources of the page's inline scripts, blank-separated
};

using EmbeddedFiles = std::span<const EmbeddedFile>;

// The file stored under `path`, or null.
const EmbeddedFile* find_embedded(EmbeddedFiles files, std::string_view path);

// The plain bytes of a file; none when the stored stream is damaged.
std::optional<std::string> decompress(const EmbeddedFile& file);

// The MIME type the page origin answers for a path, by its extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace kolvane::shell
