/*
 * Checks the steps an update passes through: reading the offer, comparing versions, verifying the
 * package's signature and replacing the program on disk. Signatures come from `Signer`, so good
 * input can be altered in one place and the refusal traced to that change. The verifier and the
 * replacement step return an error that is empty on success, which is why success is asserted
 * there with a false or missing value, while the parser and the version comparison return an empty
 * result on failure.
 */
#include "update/update_package.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "update/minisign_signer.h"

namespace kolvane {
namespace {

using testing::b64;
using testing::Signer;

TEST(VerifyMinisign, AcceptsOnlyTheSignedPackageUnderTheConfiguredKey) {
  // Each default-built signer draws its own random key and id, so the stranger's signature is well
  // formed but belongs to another key.
  Signer signer, stranger;
  std::vector<std::uint8_t> package(100'000);
  // The cast keeps the low byte, so values wrap: index 37 gives 259, stored as 3.
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<std::uint8_t>(i * 7);
  auto flipped = package;
  flipped[5000] ^= 0x01;
  std::vector<std::uint8_t> truncated(package.begin(), package.end() - 1);

  auto key = signer.public_key_setting();
  auto good = signer.sign(package);
  // `data` points at the vectors above, which must outlive the loop; this saves a 100,000-byte
  // copy per case.
  struct Case {
    const char* name;
    std::string signature;
    const std::vector<std::uint8_t>* data;
    bool ok;
  } cases[] = {
      {"pre-hashed signature", good, &package, true},
      {"legacy signature", signer.sign(package, false), &package, true},
      {"one byte flipped", good, &flipped, false},
      {"truncated package", good, &truncated, false},
      {"signed by another key", stranger.sign(package), &package, false},
      {"not base64", "%%%", &package, false},
      {"empty signature", "", &package, false},
  };
  for (const auto& c : cases) {
    auto error = verify_minisign(key, c.signature, *c.data);
    // No error means verified, hence the negation before comparing with `ok`.
    EXPECT_EQ(!error.has_value(), c.ok) << c.name << ": " << error.value_or("verified");
  }
}

TEST(VerifyMinisign, RefusesASwappedTrustedComment) {
  Signer signer;
  std::vector<std::uint8_t> package{1, 2, 3};
  std::vector<std::uint8_t> decoded(1024);
  auto signature = signer.sign(package);
  std::size_t length = 0;
  // With no end pointer passed, libsodium fails on trailing characters it cannot decode, so a zero
  // result means the whole signature was read.
  ASSERT_EQ(sodium_base642bin(decoded.data(), decoded.size(), signature.data(), signature.size(),
                              nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  std::string text(reinterpret_cast<char*>(decoded.data()), length);
  auto at = text.find("file:kolvane");
  ASSERT_NE(at, std::string::npos);
  // Both strings have 12 characters, and the package and its own signature stay as they were. What
  // no longer matches is the second signature, which covers the comment.
  text.replace(at, 12, "file:kolvanX");
  EXPECT_TRUE(verify_minisign(signer.public_key_setting(), b64(text), package).has_value());
}

TEST(VerifyMinisign, RefusesAnEmptyOrMalformedKey) {
  Signer signer;
  std::vector<std::uint8_t> package{1};
  auto signature = signer.sign(package);
  // The signature is good in each round, so the refusal must come from the key: nothing at all, a
  // comment without a key line, a key line of 4 characters where 56 are needed, and an empty key
  // line.
  for (std::string key : {std::string(), b64("untrusted comment: x\n"), b64("a\nRWQ=\n"),
                          b64("untrusted comment: x\n\n")}) {
    EXPECT_TRUE(verify_minisign(key, signature, package).has_value()) << key;
  }
}

// Empty lines decode to nothing; they must be refused like any malformed line (and never reach
// the base64 decoder as a null buffer).
TEST(VerifyMinisign, RefusesSignaturesWithEmptyLines) {
  Signer signer;
  std::vector<std::uint8_t> package{1};
  for (const char* text : {"untrusted comment: s\n\ntrusted comment: t\nAAAA\n",
                           "untrusted comment: s\nRUQ=\ntrusted comment: t\n\n", "\n\n\n\n"}) {
    // The exact message is compared, so a refusal for another reason, such as a signature that
    // does not match, would fail here.
    EXPECT_EQ(verify_minisign(signer.public_key_setting(), b64(text), package),
              "the update signature is malformed")
        << text;
  }
}

// Number parts compare as numbers, not text: 0.10.0 is above 0.9.9, and beta.2 is below beta.11. A
// pre-release ranks below its release, a leading "v" is accepted, and build data after "+" does
// not count.
TEST(CompareVersions, FollowsSemanticVersionPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"0.5.4", "0.5.4", 0},
      {"0.5.5", "0.5.4", 1},
      {"0.10.0", "0.9.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"v0.5.4", "0.5.4", 0},
      {"0.5.4-beta", "0.5.4", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"0.5.4+build.7", "0.5.4", 0},
  };
  for (const auto& c : cases) {
    auto result = compare_versions(c.a, c.b);
    ASSERT_TRUE(result) << c.a << " vs " << c.b;
    // Reduces the result to its sign, so a comparison returning 5 or -3 would count as 1 or -1.
    EXPECT_EQ((*result > 0) - (*result < 0), c.expected) << c.a << " vs " << c.b;
  }
  for (const char* bad : {"", "1", "1.2", "1.2.x", "1.2.3.4", "1..3", "1.2.3-"}) {
    EXPECT_FALSE(compare_versions(bad, "0.5.4")) << bad;
  }
}

TEST(ParseUpdateOffer, ReadsFlatAndPlatformForms) {
  std::string error;
  auto flat =
      parse_update_offer(R"({"version":"0.6.0","url":"http://u/p","signature":"c2ln"})", error);
  ASSERT_TRUE(flat) << error;
  EXPECT_EQ(flat->url, "http://u/p");

  // With several platforms on offer, the entry for linux-x86_64 must be picked even though it is
  // listed second.
  auto nested = parse_update_offer(
      R"({"version":"0.6.0","notes":"n","platforms":{"windows-x86_64":{"url":"w","signature":"s"},
          "linux-x86_64":{"url":"l","signature":"t"}}})",
      error);
  ASSERT_TRUE(nested) << error;
  EXPECT_EQ(nested->url, "l");
  EXPECT_EQ(nested->signature, "t");

  // The last three are valid JSON objects, each with one defect: no signature, a version that is
  // not numeric, and no entry for this platform.
  for (const char* bad :
       {"not json", "[]", R"({"version":"0.6.0","url":"u"})",
        R"({"version":"six","url":"u","signature":"s"})",
        R"({"version":"0.6.0","platforms":{"windows-x86_64":{"url":"w","signature":"s"}}})"}) {
    EXPECT_FALSE(parse_update_offer(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(ReplaceExecutable, SwapsTheFileWholeAndKeepsItExecutable) {
  // The process id in the name keeps test runs at the same time out of each other's folder.
  auto dir =
      std::filesystem::temp_directory_path() / ("kolvane-update-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto target = dir / "kolvane";
  // The temporary stream closes at the end of this statement, so "old" is on disk before the
  // replacement starts. A file made this way has no execute permission, so the bit checked below
  // must come from `replace_executable`.
  std::ofstream(target) << "old";
  std::vector<std::uint8_t> package{'n', 'e', 'w'};
  ASSERT_FALSE(replace_executable(target, package));
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "new");
  auto perms = std::filesystem::status(target).permissions();
  EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
  EXPECT_FALSE(std::filesystem::exists(dir / "kolvane.update.tmp"));

  // The parent folder does not exist, and the failure must come back as an error.
  EXPECT_TRUE(replace_executable(dir / "missing-folder" / "kolvane", package));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kolvane
