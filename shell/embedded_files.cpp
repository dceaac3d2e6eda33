/*
 * Looks up compiled-in files by path, unpacks their brotli streams and names the MIME type for a
 * path. The three steps share no state.
 */
#include "embedded_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace kolvane::shell {

const EmbeddedFile* find_embedded(EmbeddedFiles files, std::string_view path) {
  // Compares exactly and in table order, so the first of two equal paths wins. The pointer refers
  // to the table's own entry.
  const auto it =
      std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.path == path; });
  return it == files.end() ? nullptr : &*it;
}

std::optional<std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.plain_size, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written, so a stream
  // shorter than the recorded size is caught below.
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(
      file.brotli.size(), reinterpret_cast<const std::uint8_t*>(file.brotli.data()), &size,
      reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.plain_size) return std::nullopt;
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {".html", "text/html;charset=utf-8"},
      {".js", "text/javascript;charset=utf-8"},
      {".mjs", "text/javascript;charset=utf-8"},
      {".css", "text/css;charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
  }};
  for (const auto& [ext, type] : kTypes) {
    // The dot belongs to the compared ending, so "/a.mjs" does not match ".js". Case counts:
    // "/A.JS" gets the fallback type.
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace kolvane::shell
