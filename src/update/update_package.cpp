/*
 * Carries an update from the endpoint's JSON answer to a replaced executable, in steps the caller
 * runs in order. parse_update_offer yields the version, url and signature, and compare_versions
 * ranks versions with the same parser that accepted the offer. verify_minisign checks the
 * package's bytes in memory, while replace_executable writes whatever bytes it is given, so it
 * belongs after a verification that returned nullopt. The functions share no state and report
 * failure through their return values.
 */
#include "update/update_package.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/file_save.h"
#include "base/io_error.h"
#include "base/unicode_text.h"

namespace kolvane {
namespace {

constexpr std::size_t kKeyIdBytes = 8;
// Two algorithm letters, the key id, then the raw signature: 2 + 8 + 64 = 74 bytes. The public
// key's block is laid out alike, 2 + 8 + 32 = 42 bytes, and the offsets in verify_minisign rely on
// both.
constexpr std::size_t kSignatureBlockBytes = 2 + kKeyIdBytes + crypto_sign_BYTES;
constexpr std::size_t kPublicKeyBlockBytes = 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// White space between characters is skipped. As no end pointer is passed to the decoder, trailing
// text that does not decode is a failure, not a silent cut.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // An empty vector has no buffer, and the decoder's output must not be null.
  if (text.empty()) return std::vector<std::uint8_t>{};
  // Four characters give at most three bytes, so the text's own length is room enough; the resize
  // below trims the rest.
  std::vector<std::uint8_t> out(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \r\n\t", &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

struct Version {
  std::array<std::uint64_t, 3> core{};
  // Views into the parsed text, so a Version must not outlive it.
  std::vector<std::string_view> pre;
};

bool is_number(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Peels the text from the outside in: v1.2.3-beta.1+7 loses the v and the +7, then splits into
// core 1, 2, 3 and pre-release parts beta and 1.
std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Cut before the dash is looked for, since build metadata may hold one: 1.0.0+a-b has no
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  Version v;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    while (true) {
      auto dot = pre.find('.');
      auto part = pre.substr(0, dot);
      // Refuses an empty part, as in 1.0.0- or 1.0.0-a..b.
      if (part.empty()) return std::nullopt;
      v.pre.push_back(part);
      if (dot == std::string_view::npos) break;
      pre.remove_prefix(dot + 1);
    }
  }
  for (std::size_t i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    auto part = text.substr(0, dot);
    if (!is_number(part)) return std::nullopt;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), v.core[i]);
    // The digits are checked already, so what fails here is a number too large for 64 bits.
    if (ec != std::errc{}) return std::nullopt;
    if (i < 2) {
      if (dot == std::string_view::npos) return std::nullopt;
      text.remove_prefix(dot + 1);
    } else if (dot != std::string_view::npos) {
      return std::nullopt;
    }
  }
  return v;
}

int compare_pre_part(std::string_view a, std::string_view b) {
  bool an = is_number(a), bn = is_number(b);
  if (an && bn) {
    // Without leading zeros the longer number is the larger, so 9 ranks below 10 with no
    // conversion that could overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (an != bn) return an ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::optional<UpdateOffer> parse_update_offer(std::string_view json_text, std::string& error) {
  // With exceptions turned off, bad JSON comes back as a discarded value.
  auto json = nlohmann::json::parse(json_text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    error = "the update endpoint did not answer a JSON object";
    return std::nullopt;
  }
  // A missing key and a value that is not a string both read as empty, which the check for
  // required fields below then catches.
  auto text = [](const nlohmann::json& object, const char* key) -> std::string {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  UpdateOffer offer{text(json, "version"), text(json, "url"), text(json, "signature"),
                    text(json, "notes"), text(json, "pub_date")};
  // A platforms table overrides the url and signature at the top level, even with empty values;
  // version, notes and date still come from the top level.
  if (auto platforms = json.find("platforms"); platforms != json.end() && platforms->is_object()) {
    auto entry = platforms->find(std::string(kUpdatePlatform));
    if (entry == platforms->end() || !entry->is_object()) {
      error = "the update offers no package for " + std::string(kUpdatePlatform);
      return std::nullopt;
    }
    offer.url = text(*entry, "url");
    offer.signature = text(*entry, "signature");
  }
  if (offer.version.empty() || offer.url.empty() || offer.signature.empty()) {
    error = "the update endpoint's answer lacks a version, url or signature";
    return std::nullopt;
  }
  if (!parse_version(offer.version)) {
    error = "the update's version is not a semantic version: " + offer.version;
    return std::nullopt;
  }
  return offer;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
  }
  // A pre-release ranks below its release.
  if (va->pre.empty() != vb->pre.empty()) return va->pre.empty() ? 1 : -1;
  // Only the parts both versions have are compared here. If they tie, the longer list wins below:
  // 1.0.0-alpha ranks under 1.0.0-alpha.1.
  for (std::size_t i = 0; i < va->pre.size() && i < vb->pre.size(); ++i) {
    if (int c = compare_pre_part(va->pre[i], vb->pre[i]); c != 0) return c;
  }
  if (va->pre.size() != vb->pre.size()) return va->pre.size() < vb->pre.size() ? -1 : 1;
  return 0;
}

std::optional<std::string> verify_minisign(std::string_view public_key_b64,
                                           std::string_view signature_b64,
                                           const std::vector<std::uint8_t>& data) {
  // A repeated call answers 1, which is no failure, so only negative values count.
  if (sodium_init() < 0) return "the signature library cannot start";
  auto key_file = base64_decode(public_key_b64);
  if (!key_file) return "the update public key is not valid base64";
  // The first line is a comment; the key block is the second, itself base64 inside the decoded
  // file.
  auto key_lines = split_lines({reinterpret_cast<const char*>(key_file->data()), key_file->size()});
  if (key_lines.size() < 2) return "the update public key is malformed";
  auto key = base64_decode(key_lines[1]);
  if (!key || key->size() != kPublicKeyBlockBytes || (*key)[0] != 'E' || (*key)[1] != 'd') {
    return "the update public key is malformed";
  }

  auto sig_file = base64_decode(signature_b64);
  if (!sig_file) return "the update signature is not valid base64";
  auto lines = split_lines({reinterpret_cast<const char*>(sig_file->data()), sig_file->size()});
  // The four lines are a comment, the signature block, the trusted comment and the global
  // signature.
  if (lines.size() < 4 || !lines[2].starts_with(kTrustedPrefix)) {
    return "the update signature is malformed";
  }
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!sig || sig->size() != kSignatureBlockBytes || !global ||
      global->size() != crypto_sign_BYTES || (*sig)[0] != 'E') {
    return "the update signature is malformed";
  }
  // ED signs a hash of the package, Ed the package itself.
  bool prehashed = (*sig)[1] == 'D';
  if (!prehashed && (*sig)[1] != 'd') return "the update signature uses an unknown algorithm";
  // The key id proves nothing by itself; comparing it first gives a clearer error than a failed
  // verification.
  if (std::memcmp(sig->data() + 2, key->data() + 2, kKeyIdBytes) != 0) {
    return "the update was signed with another key";
  }
  const unsigned char* pk = key->data() + 2 + kKeyIdBytes;
  const unsigned char* signature = sig->data() + 2 + kKeyIdBytes;

  int verified;
  if (prehashed) {
    // The signer hashed with unkeyed BLAKE2b at its full 64 bytes; another length would give
    // another hash and fail every package.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, hash.data(), hash.size(), pk);
  } else {
    verified = crypto_sign_verify_detached(signature, data.data(), data.size(), pk);
  }
  if (verified != 0) return "the update package's signature does not verify";

  // The trusted comment is signed together with the signature, so it cannot be swapped.
  auto comment = lines[2].substr(kTrustedPrefix.size());
  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // prefix, so the order here must match.
  std::vector<unsigned char> signed_comment(signature, signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  pk) != 0) {
    return "the update signature's trusted comment does not verify";
  }
  return std::nullopt;
}

std::optional<std::string> replace_executable(const std::filesystem::path& target,
                                              const std::vector<std::uint8_t>& package) {
  // Beside the target, so the rename stays within one file system, where it is atomic.
  auto temporary = target;
  temporary += ".update.tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return io_error_to_string(std::error_code(errno, std::generic_category()));
  FileWriter file = FileWriter::adopt(fd);
  // Used on each failure before the rename, so the target stays untouched and no partial file
  // remains.
  const auto discard = [&](std::string error) {
    (void)file.close();  // the temporary is being thrown away
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return error;
  };
  if (auto written = file.write(package); !written) return discard(written.error());
  // The umask may have narrowed the mode given to open, hence fchmod. The sync puts the data on
  // disk before the rename can make it visible under the target's name.
  if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
    // The text is built from errno before discard runs, as its close and remove may change errno.
    return discard(io_error_to_string(std::error_code(errno, std::generic_category())));
  }
  if (auto closed = file.close(); !closed) return discard(closed.error());
  std::error_code ec;
  // A running program keeps its old file open; the new one takes effect at the next start.
  std::filesystem::rename(temporary, target, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return io_error_to_string(ec);
  }
  return std::nullopt;
}

}  // namespace kolvane
