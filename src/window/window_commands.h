#pragma once

// Host commands that reach the calling window, the process and the machine. They share the
// system menu's values (system_menu.h), so a change made here shows in the menu and back.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "window/system_menu.h"

namespace kolvane {

class WindowHandle;

using HardwareAddress = std::array<std::uint8_t, 6>;

// The commands' bodies, with the calling window (none when the shell gave none).
Status trigger_os_syscommand(const std::shared_ptr<WindowHandle>& window,
                             const std::string& operation_type);
// Stores the interface's view preset, and its language (a tag such as "pl") when given, for the
// system menu.
Status sync_view_preset(std::uint8_t preset, const std::optional<std::string>& language);
Result<bool> get_window_topmost_state(const std::shared_ptr<WindowHandle>& window);
Status set_window_opacity_level(const std::shared_ptr<WindowHandle>& window, std::uint8_t percent);
Result<std::string> set_process_scheduler_priority(std::uint32_t target_priority);
Result<std::vector<std::string>> get_cli_args();
Result<std::string> get_device_id();

// The process's arguments from a NUL-separated command line; invalid UTF-8 becomes U+FFFD.
std::vector<std::string> split_command_line(const std::string& raw);

// The first address not all zero as "0A:1B:2C:3D:4E:5F", else "default-device".
std::string device_id_from_addresses(const std::vector<HardwareAddress>& addresses);

// Link-layer addresses of the network interfaces in the kernel's order (the first six bytes;
// shorter addresses are zero-padded).
std::vector<HardwareAddress> link_layer_addresses();

}  // namespace kolvane
