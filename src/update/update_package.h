#pragma once

// The update side that needs no window: reading the update endpoint's answer, comparing versions,
// checking a package's minisign (Ed25519) signature, and putting a verified package in place of
// the running executable.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvane {

struct UpdateOffer {
  std::string version;
  std::string url;
  std::string signature;  // base64 of the minisign signature file's text
  std::string notes;
  std::string pub_date;
};

// The platform key of this build in the endpoint's `platforms` table.
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

// Reads the endpoint's JSON answer: either {version, url, signature, ...} or
// {version, notes, pub_date, platforms: {<platform>: {url, signature}}}. Empty error on success.
std::optional<UpdateOffer> parse_update_offer(std::string_view json_text, std::string& error);

// Semantic-version precedence: negative, 0 or positive as a < b, a == b, a > b. A leading "v" is
// allowed. Returns nullopt when either text is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Checks `data` against a minisign signature (the signature file's text, base64-encoded as update
// endpoints carry it) under the public key (the public-key file's text, base64-encoded). Both the
// legacy ("Ed") and the pre-hashed ("ED") forms are accepted; the trusted comment's global
// signature must verify too. Returns an error text, or nullopt when the signature is good.
std::optional<std::string> verify_minisign(std::string_view public_key_b64,
                                           std::string_view signature_b64,
                                           const std::vector<std::uint8_t>& data);

// Writes the package beside `target`, makes it executable and renames it over `target`, so the
// executable is either the old or the new one, never half written. Returns an error text.
std::optional<std::string> replace_executable(const std::filesystem::path& target,
                                              const std::vector<std::uint8_t>& package);

}  // namespace kolvane
