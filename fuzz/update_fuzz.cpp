// The updater's reading of what its endpoint sends (update/update_package.h): the offer's JSON,
// version order, and minisign keys and signatures.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "update/minisign_signer.h"
#include "update/update_package.h"

using namespace kolvane;

namespace {

const testing::Signer& signer() {
  static const testing::Signer key(std::array<unsigned char, crypto_sign_SEEDBYTES>{7, 7, 7});
  return key;
}

void check_versions(const std::string& a, const std::string& b) {
  const auto ab = compare_versions(a, b);
  const auto ba = compare_versions(b, a);
  FUZZ_CHECK(ab.has_value() == ba.has_value());
  if (ab) FUZZ_CHECK(*ab == -*ba && *ab >= -1 && *ab <= 1);
  if (const auto aa = compare_versions(a, a)) FUZZ_CHECK(*aa == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  switch (provider.ConsumeIntegralInRange(0, 3)) {
    case 0: {  // the endpoint's answer: an offer always names a version
      std::string error;
      const auto offer = parse_update_offer(provider.ConsumeRemainingBytesAsString(), error);
      FUZZ_CHECK(offer.has_value() == error.empty());
      if (offer) FUZZ_CHECK(compare_versions(offer->version, offer->version) == 0);
      break;
    }
    case 1: {  // versions: an order
      const std::string a = provider.ConsumeRandomLengthString(64);
      check_versions(a, provider.ConsumeRemainingBytesAsString());
      break;
    }
    case 2: {  // a key and a signature from anywhere are never enough
      const std::string key = provider.ConsumeRandomLengthString(512);
      const std::string signature = provider.ConsumeRandomLengthString(1024);
      const auto bytes = provider.ConsumeRemainingBytes<std::uint8_t>();
      FUZZ_CHECK(verify_minisign(key, signature, bytes).has_value());
      FUZZ_CHECK(verify_minisign(signer().public_key_setting(), signature, bytes).has_value());
      break;
    }
    default: {  // our own signature holds for its package and for no other
      const bool prehashed = provider.ConsumeBool();
      const std::string comment = provider.ConsumeRandomLengthString(128);
      auto package = provider.ConsumeRemainingBytes<std::uint8_t>();
      if (comment.find_first_of("\r\n") != std::string::npos) break;
      const std::string signature = signer().sign(package, prehashed, comment);
      FUZZ_CHECK(!verify_minisign(signer().public_key_setting(), signature, package));
      if (package.empty()) break;
      package[package.size() / 2] ^= 0x01;
      FUZZ_CHECK(verify_minisign(signer().public_key_setting(), signature, package).has_value());
    }
  }
  return 0;
}
