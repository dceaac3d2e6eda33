// When libdbus would start a session bus of its own (forking the program for dbus-launch) and
// when it finds one, as the start-up reads the environment and the runtime folder.

#include "browser_flags.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace kolvane::shell {
namespace {

namespace fs = std::filesystem;

class RuntimeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kolvane-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    if (listener_ >= 0) ::close(listener_);
    fs::remove_all(folder_);
  }
  // A listening socket where a user bus would have it.
  void bind_bus() {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder_ / "bus").string();
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener_, 1), 0);
  }
  fs::path folder_;
  int listener_ = -1;
};

TEST_F(RuntimeFolder, ABusIsKnownByItsAddressOrTheUserSocket) {
  const std::string runtime = folder_.string();
  // No address and an empty runtime folder: libdbus would autolaunch.
  EXPECT_FALSE(session_bus_known(nullptr, runtime.c_str()));
  EXPECT_FALSE(session_bus_known(nullptr, nullptr));
  EXPECT_FALSE(session_bus_known(nullptr, ""));
  // A file named bus is not a socket.
  std::ofstream(folder_ / "bus") << "not a socket";
  EXPECT_FALSE(session_bus_known(nullptr, runtime.c_str()));
  fs::remove(folder_ / "bus");
  // The user's socket, or any address the environment gives (even one that names nothing).
  bind_bus();
  EXPECT_TRUE(session_bus_known(nullptr, runtime.c_str()));
  EXPECT_TRUE(session_bus_known("unix:path=/nowhere", nullptr));
  EXPECT_TRUE(session_bus_known("", nullptr));
}

}  // namespace
}  // namespace kolvane::shell
