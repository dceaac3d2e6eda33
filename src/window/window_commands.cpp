/*
 * Bodies of the interface's commands for the window, the process and the machine. Opacity,
 * priority and view preset go through the system menu's functions and atomics, so the menu's next
 * pop-up reflects them. The device id is formed from the first usable hardware address, and the
 * arguments come from the kernel's copy of the command line.
 */
#include "window/window_commands.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include "base/app_handle.h"
#include "base/unicode_text.h"

namespace kolvane {

namespace {

constexpr std::string_view kDefaultDeviceId = "default-device";
constexpr char kCommandLinePath[] = "/proc/self/cmdline";

struct OperationEntry {
  std::string_view operation;
  std::uint32_t command;
};

constexpr std::array<OperationEntry, 4> kOperations{{
    {"maximize", kScMaximize},
    {"restore", kScRestore},
    {"move", kScMove},
    {"size", kScSize},
}};

}  // namespace

Status trigger_os_syscommand(const std::shared_ptr<WindowHandle>& window,
                             const std::string& operation_type) {
  if (!window) return ok_status();
  // An operation outside the table sends nothing and still reports success, as does a missing
  // window.
  for (const auto& entry : kOperations) {
    if (entry.operation == operation_type) {
      window->send_system_command(entry.command);
      break;
    }
  }
  return ok_status();
}

Status sync_view_preset(std::uint8_t preset, const std::optional<std::string>& language) {
  CURRENT_VIEW_PRESET.exchange(preset);
  // Without a language, one named earlier stays in force.
  if (language) set_interface_language(*language);
  return ok_status();
}

Result<bool> get_window_topmost_state(const std::shared_ptr<WindowHandle>& window) {
  return window && window->always_on_top().value_or(false);
}

Status set_window_opacity_level(const std::shared_ptr<WindowHandle>& window, std::uint8_t percent) {
  apply_opacity(window.get(), percent);
  return ok_status();
}

Result<std::string> set_process_scheduler_priority(std::uint32_t target_priority) {
  return apply_priority(target_priority);
}

std::vector<std::string> split_command_line(const std::string& raw) {
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    // A last argument without a NUL ends at the text's end; left as npos, `end + 1` would wrap to
    // 0 and the loop would start over. "a\0\0b\0" gives "a", "" and "b": empty arguments are kept,
    // and the closing NUL adds none.
    if (end == std::string::npos) end = raw.size();
    args.push_back(utf8_lossy(std::string_view(raw).substr(start, end - start)));
    start = end + 1;
  }
  return args;
}

Result<std::vector<std::string>> get_cli_args() {
  std::ifstream file(kCommandLinePath, std::ios::binary);
  // Read to the end of the stream, since files in /proc report no useful size; if the open fails,
  // the argument list is empty.
  const std::string raw{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return split_command_line(raw);
}

std::string device_id_from_addresses(const std::vector<HardwareAddress>& addresses) {
  for (const auto& address : addresses) {
    // Skips interfaces without a real address, such as loopback.
    if (std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; })) {
      continue;
    }
    std::string id;
    for (std::size_t i = 0; i < address.size(); ++i) {
      // Two hex digits and the closing NUL.
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02X", address[i]);
      if (i > 0) id += ':';
      id += pair;
    }
    return id;
  }
  return std::string(kDefaultDeviceId);
}

std::vector<HardwareAddress> link_layer_addresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
  std::vector<HardwareAddress> addresses;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // An interface may have no address at all, and the cast below is valid only for AF_PACKET
    // entries.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    HardwareAddress address{};
    // Limits the copy to six bytes for longer addresses; shorter ones keep the zeros set above.
    const std::size_t length = std::min<std::size_t>(link->sll_halen, address.size());
    std::copy_n(link->sll_addr, length, address.begin());
    addresses.push_back(address);
  }
  return addresses;
}

Result<std::string> get_device_id() { return device_id_from_addresses(link_layer_addresses()); }

}  // namespace kolvane
