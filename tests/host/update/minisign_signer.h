/*
 * Builds minisign-style public keys and signatures with libsodium. A constructor makes the key
 * pair and an 8-byte key id, which stay fixed from then on by convention, and `public_key_setting`
 * and `sign` both embed that id, so their outputs belong together when they come from one
 * `Signer`. Each result is a small text file whose payload line is base64, wrapped in base64 a
 * second time by `b64`.
 */
#pragma once

// Signing in minisign's formats with a throw-away key, as update endpoints carry signatures and
// keys (base64 of the files' text): for the updater's tests and its fuzz target's seeds.

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace kolvane::testing {

inline std::string b64(const unsigned char* data, std::size_t size) {
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  // libsodium counts the NUL in the encoded length, so empty input gives a length of 1 and ends as
  // an empty string.
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}
inline std::string b64(std::string_view text) {
  return b64(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// A throw-away signing key in minisign's formats.
struct Signer {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  std::array<unsigned char, 8> id{};

  Signer() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk.data(), sk.data());
    randombytes_buf(id.data(), id.size());
  }
  // The same key every time (seed files and fuzzing need stable bytes).
  explicit Signer(const std::array<unsigned char, crypto_sign_SEEDBYTES>& seed) {
    if (sodium_init() < 0) std::abort();
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    // The id is the first 8 bytes of the seed, so it is as repeatable as the key pair.
    std::copy_n(seed.begin(), id.size(), id.begin());
  }

  std::string public_key_setting() const {
    // 2 + 8 + 32 bytes make a 42-byte block, which is 56 base64 characters.
    std::string block = "Ed";
    block.append(reinterpret_cast<const char*>(id.data()), id.size());
    block.append(reinterpret_cast<const char*>(pk.data()), pk.size());
    return b64("untrusted comment: minisign public key\n" + b64(block) + "\n");
  }

  std::string sign(const std::vector<std::uint8_t>& data, bool prehashed = true,
                   std::string comment = "timestamp:1 file:kolvane") const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    if (prehashed) {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
      // An unkeyed 64-byte hash is signed in place of the data; the "ED" tag below tells a
      // verifier to hash first.
      crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), sk.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr, data.data(), data.size(), sk.data());
    }
    std::string block = prehashed ? "ED" : "Ed";
    block.append(reinterpret_cast<const char*>(id.data()), id.size());
    block.append(reinterpret_cast<const char*>(sig.data()), sig.size());
    // The second signature covers the first one followed by the comment, which ties the comment to
    // this package.
    std::string global_input(reinterpret_cast<const char*>(sig.data()), sig.size());
    global_input += comment;
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), sk.data());
    return b64("untrusted comment: signature\n" + b64(block) + "\ntrusted comment: " + comment +
               "\n" + b64(global.data(), global.size()) + "\n");
  }
};

}  // namespace kolvane::testing
