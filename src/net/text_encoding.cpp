/*
 * Turns bytes in a named charset into valid UTF-8. charset_of takes the name out of a Content-Type
 * value; decode_text runs iconv when that name is something other than UTF-8 and iconv knows it.
 * Both ways end in decode_utf8_lossy, which is the step that guarantees validity. Bad bytes make
 * no call fail: they turn into U+FFFD and decoding goes on behind them.
 */
#include "net/text_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "net/http_client.h"

namespace kolvane {
namespace {

using http::equals_ignoring_case;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of `bytes`, or of its longest valid prefix as a
// negative number (at least 1 byte) when it is not one.
int utf8_sequence(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // `bytes` must not be empty: the first byte is read without a check.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // The bounds shut out overlong forms (leads C0 and C1, E0 before A0, F0 before 90), surrogates
  // (ED after 9F) and values above U+10FFFF (F4 after 8F).
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    // For E2 82 41 the result is -2: the first two bytes become one replacement, and 41 is read
    // afresh as "A".
    if (static_cast<std::size_t>(i) >= bytes.size()) return -i;
    const unsigned char next = byte(i);
    const bool fits = i == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    if (!fits) return -i;
  }
  return length;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Owns one iconv handle, so it cannot be copied: two destructors would close the same handle.
// Check valid() before calling convert().
class Converter {
 public:
  explicit Converter(const std::string& charset) : handle_(iconv_open("UTF-8", charset.c_str())) {}
  ~Converter() {
    if (valid()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  std::string convert(std::string_view bytes) {
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
      char* next = buffer;
      std::size_t out_left = sizeof buffer;
      const std::size_t done = iconv(handle_, &in, &in_left, &next, &out_left);
      out.append(buffer, static_cast<std::size_t>(next - buffer));
      // A full buffer (E2BIG) is not bad input: what fitted is already appended, and iconv has
      // moved `in` and `in_left` on to the rest.
      if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      // An invalid or cut-off sequence: one replacement, then go on after its first byte.
      out.append(kReplacement);
      ++in;
      --in_left;
      // Returns the converter to its initial state, so that in a charset with shift states the
      // bytes after the bad one are not read in a leftover state.
      iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  iconv_t handle_;
};

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const int length = utf8_sequence(bytes);
    if (length > 0) {
      text.append(bytes.substr(0, static_cast<std::size_t>(length)));
      bytes.remove_prefix(static_cast<std::size_t>(length));
    } else {
      text.append(kReplacement);
      // At least one byte goes in either branch, so the loop ends.
      bytes.remove_prefix(static_cast<std::size_t>(-length));
    }
  }
  return text;
}

std::optional<std::string> charset_of(std::string_view content_type) {
  std::size_t start = content_type.find(';');
  while (start != std::string_view::npos) {
    const std::size_t end = content_type.find(';', start + 1);
    // In the last parameter `end` is npos; the length is then huge and substr cuts it at the end
    // of the text.
    const std::string_view parameter = trim(content_type.substr(start + 1, end - start - 1));
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos &&
        equals_ignoring_case(trim(parameter.substr(0, equals)), "charset")) {
      std::string_view value = trim(parameter.substr(equals + 1));
      // The size test matters for a lone quote, which is both front and back: taking 2 from a size
      // of 1 would wrap around.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      // An empty value does not count, so a later charset parameter can still supply the name.
      if (!value.empty()) return std::string(value);
    }
    start = end;
  }
  return std::nullopt;
}

std::string decode_text(std::string_view bytes, const std::optional<std::string>& charset) {
  if (charset && !equals_ignoring_case(*charset, "utf-8") &&
      !equals_ignoring_case(*charset, "utf8")) {
    Converter converter(*charset);
    // The system's converters pass on code points beyond Unicode (from UCS-4, or "UTF-8//IGNORE")
    // as sequences no UTF-8 reader accepts.
    if (converter.valid()) return decode_utf8_lossy(converter.convert(bytes));
  }
  return decode_utf8_lossy(bytes);
}

}  // namespace kolvane
