/*
 * Drives the window commands, the command-line splitter and the device id with tables of inputs
 * and expected results. The window tests hand a RecordingWindow to a command and then look in two
 * places: the calls the window recorded and the process-wide values the command stores. Those
 * values outlive a test, so the fixture resets them on both sides of each one. The last two tests
 * need no window: they check fixed inputs first, then the running process and machine.
 */
#include "window/window_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "window_fakes.h"

namespace kolvane {
namespace {

using testing::RecordingWindow;

class WindowCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::reset_system_menu_values(); }
  void TearDown() override { testing::reset_system_menu_values(); }
};

TEST_F(WindowCommandsTest, SyscommandNamesMatchExactly) {
  const std::vector<std::pair<std::string, std::vector<std::uint32_t>>> cases{
      {"maximize", {0xF030}}, {"restore", {0xF120}}, {"move", {0xF010}}, {"size", {0xF000}},
      {"Maximize", {}},       {"minimize", {}},      {"", {}},           {"maximize ", {}},
  };
  for (const auto& [operation, sent] : cases) {
    // A new window for each case, so the recorded list holds this operation's command alone.
    // Unknown names still return ok; the empty list is what tells them apart.
    auto window = std::make_shared<RecordingWindow>();
    EXPECT_TRUE(trigger_os_syscommand(window, operation).ok());
    EXPECT_EQ(window->commands, sent) << operation;
  }
  EXPECT_TRUE(trigger_os_syscommand(nullptr, "maximize").ok());  // no window: nothing to do
}

TEST_F(WindowCommandsTest, OpacityIsStoredAsGivenAndAppliedCapped) {
  // Percent is transparency: 0 gives the opaque alpha 255 and 60 gives 101. 95 and 255 both stop
  // at 25, so a window never fades out completely, while the stored value stays 95 or 255.
  const std::vector<std::pair<int, int>> cases{{95, 25}, {0, 255}, {60, 101}, {255, 25}};
  for (const auto& [percent, alpha] : cases) {
    auto window = std::make_shared<RecordingWindow>();
    EXPECT_TRUE(set_window_opacity_level(window, static_cast<std::uint8_t>(percent)).ok());
    EXPECT_EQ(CURRENT_OPACITY.load(), percent);
    EXPECT_EQ(window->alphas, std::vector<std::uint8_t>{static_cast<std::uint8_t>(alpha)});
  }
  EXPECT_TRUE(set_window_opacity_level(nullptr, 45).ok());
  EXPECT_EQ(CURRENT_OPACITY.load(), 45);
}

TEST_F(WindowCommandsTest, TopmostStateAndViewPreset) {
  auto window = std::make_shared<RecordingWindow>();
  EXPECT_FALSE(get_window_topmost_state(window).value());
  window->topmost = true;
  EXPECT_TRUE(get_window_topmost_state(window).value());
  // topmost is still true here, but the window now answers nullopt, and an unknown state has to
  // read as false.
  window->topmost_known = false;
  EXPECT_FALSE(get_window_topmost_state(window).value());
  EXPECT_FALSE(get_window_topmost_state(nullptr).value());

  EXPECT_TRUE(sync_view_preset(7, std::nullopt).ok());
  EXPECT_EQ(CURRENT_VIEW_PRESET.load(), 7);
}

TEST_F(WindowCommandsTest, PriorityCommandAnswersTextsAndKeepsTheClassInForce) {
  const Result<std::string> normal = set_process_scheduler_priority(0x20);
  ASSERT_TRUE(normal.ok());
  EXPECT_EQ(normal.value(), "Priorytet zaktualizowany.");
  const Result<std::string> refused = set_process_scheduler_priority(5);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Planista odmówił przypisania: 5");
  EXPECT_EQ(CURRENT_PRIORITY_CLASS.load(), 0x20u);
}

TEST(CliArgs, SplitsTheCommandLineKeepingEveryArgument) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs; a plain literal would end at the first one. Two NULs in
  // a row give an empty argument, the final NUL adds none, and the invalid byte FF becomes U+FFFD
  // while the valid pair C5 82 is kept.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"/opt/kolvane/kolvane\0--autostart\0"s, {"/opt/kolvane/kolvane", "--autostart"}},
      {"kolvane\0\0kolvane://invite/1\0"s, {"kolvane", "", "kolvane://invite/1"}},
      {"kolvane\0z\xff\xc5\x82\0"s, {"kolvane", "z\xEF\xBF\xBD\xC5\x82"}},
      {""s, {}},
  };
  for (const auto& [raw, args] : cases) EXPECT_EQ(split_command_line(raw), args);

  const std::vector<std::string> own = get_cli_args().value();
  ASSERT_FALSE(own.empty());
  EXPECT_NE(own[0].find("host_tests"), std::string::npos) << own[0];
}

TEST(DeviceId, FirstAddressNotAllZeroInUpperCaseHex) {
  // One non-zero byte is enough for an address to count, and later addresses are ignored once one
  // is found.
  const std::vector<std::pair<std::vector<HardwareAddress>, std::string>> cases{
      {{{0, 0, 0, 0, 0, 0}, {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}, {1, 2, 3, 4, 5, 6}},
       "0A:1B:2C:3D:4E:5F"},
      {{{0, 0, 0, 0, 0, 1}}, "00:00:00:00:00:01"},
      {{{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, "default-device"},
      {{}, "default-device"},
  };
  for (const auto& [addresses, id] : cases) EXPECT_EQ(device_id_from_addresses(addresses), id);

  // This machine: the interfaces' own addresses give one of the two forms.
  EXPECT_TRUE(std::regex_match(get_device_id().value(),
                               std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}|default-device")));
  // The loopback interface is listed with its all-zero address, and passed over.
  const std::vector<HardwareAddress> own = link_layer_addresses();
  EXPECT_NE(std::find(own.begin(), own.end(), HardwareAddress{}), own.end());
  EXPECT_NE(get_device_id().value(), "00:00:00:00:00:00");
}

}  // namespace
}  // namespace kolvane
