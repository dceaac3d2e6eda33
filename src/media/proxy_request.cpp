/*
 * Reads the text of an HTTP request head and works out which bytes of a file it asks for. One
 * function takes the file id, token and Range value from the text, and another tells from the
 * headers whether a web page sent it. The two range functions then turn the Range value into
 * bounds, one against a known size and one without it. They share one reader for the "bytes=A-B"
 * form, and nothing is kept between calls.
 */
#include "media/proxy_request.h"

#include <vector>

#include "base/unicode_text.h"
#include "media/media_cache.h"
#include "media/query_decoding.h"

namespace kolvane {

namespace {

constexpr std::string_view kBytesPrefix = "bytes=";

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trim(std::string_view text) { return trim_unicode_white_space(text); }

// Returns at least one piece, and keeps empty ones: "5-" gives "5" and "", so a range without an
// end still has two pieces.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

// The piece after the first separator up to the next one (or the end); nothing when the text
// holds no separator.
std::optional<std::string_view> second_piece(std::string_view text, char separator) {
  auto at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  text.remove_prefix(at + 1);
  return text.substr(0, text.find(separator));
}

// Lowers only `text`, and only ASCII letters, so `prefix` must be given in lower case.
bool starts_with_lowercased(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The first piece that starts with `key` wins, even when its value is empty. A repeated key is
// stripped as well: "token=token=x" gives "x".
std::string query_value(const std::vector<std::string_view>& pieces, std::string_view key) {
  for (auto piece : pieces) {
    if (!piece.starts_with(key)) continue;
    while (piece.starts_with(key)) piece.remove_prefix(key.size());
    return decode_query(piece);
  }
  return {};
}

// The two pieces of "bytes=A-B", or nothing when the value has another form.
std::optional<std::pair<std::string, std::string>> byte_range_pieces(
    const std::optional<std::string>& range) {
  if (!range || !std::string_view(*range).starts_with(kBytesPrefix)) return std::nullopt;
  auto pieces = split(std::string_view(*range).substr(kBytesPrefix.size()), '-');
  // A list such as "0-1,5-9" splits into three pieces and so counts as no range.
  if (pieces.size() != 2) return std::nullopt;
  return std::pair{trim(pieces[0]), trim(pieces[1])};
}

}  // namespace

ProxyRequest parse_proxy_get(std::string_view text) {
  ProxyRequest request;
  auto lines = split_lines(text);
  for (auto line : lines) {
    if (!starts_with_lowercased(line, "range:")) continue;
    request.range = trim(second_piece(line, ':').value_or(""));
    break;
  }

  std::string_view first_line = lines.empty() ? std::string_view() : lines.front();
  std::vector<std::string_view> words;
  std::size_t begin = 0;
  // Runs one step past the last character so that a word ending the line is stored too.
  for (std::size_t i = 0; i <= first_line.size(); ++i) {
    if (i == first_line.size() || is_space(first_line[i])) {
      if (i > begin) words.push_back(first_line.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  std::string_view target = words.size() > 1 ? words[1] : std::string_view();
  auto query = split(second_piece(target, '?').value_or(""), '&');
  request.file_id = query_value(query, "fileId=");
  request.token = query_value(query, "token=");
  return request;
}

bool sent_by_web_page(std::string_view head) {
  const auto lines = split_lines(head);
  // Starts at 1 to pass over the request line and stops at the blank line that ends the headers,
  // so body text cannot match.
  for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
    const std::string_view line = lines[i];
    if (starts_with_lowercased(line, "origin:")) return true;
    if (starts_with_lowercased(line, "sec-fetch-site:") &&
        trim(line.substr(line.find(':') + 1)) != "none") {
      return true;
    }
  }
  return false;
}

CompleteFileRange complete_file_range(const std::optional<std::string>& range, std::uint64_t size) {
  CompleteFileRange whole{false, 0, size == 0 ? 0 : size - 1};
  auto pieces = byte_range_pieces(range);
  // An empty file has no last byte, and `size - 1` below would wrap around.
  if (!pieces || size == 0) return whole;
  std::uint64_t start = parse_u64(pieces->first).value_or(0);
  std::uint64_t end = parse_u64(pieces->second).value_or(size - 1);
  // With size 1000, "900-2000" is clipped to 900-999, while "1000-1200" starts past the end and
  // gives the whole file.
  if (start >= size || end < start) return whole;
  return {true, start, std::min(end, size - 1)};
}

OpenRange open_range(const std::optional<std::string>& range) {
  OpenRange bounds;
  auto pieces = byte_range_pieces(range);
  if (!pieces) return bounds;
  bounds.start = parse_u64(pieces->first).value_or(0);
  // An empty end leaves `bounds.end` untouched, since the size that could fill it in is not known
  // here.
  if (!pieces->second.empty()) bounds.end = parse_u64(pieces->second).value_or(0);
  return bounds;
}

}  // namespace kolvane
