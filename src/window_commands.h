#pragma once

// Host commands that reach the calling window, the process and the machine. They share the
// system menu's values (system_menu.h), so a change made here shows in the menu and back.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "system_menu.h"

namespace kolvane {

class WindowHandle;

using HardwareAddress = std::array<std::uint8_t, 6>;

void trigger_os_syscommand(WindowHandle* window, const std::string& operation_type);
void sync_view_preset(std::uint8_t preset);
bool get_window_topmost_state(WindowHandle* window);
void set_window_opacity_level(WindowHandle* window, std::uint8_t percent);
PriorityResult set_process_scheduler_priority(std::uint32_t target_priority);
std::vector<std::string> get_cli_args();
std::string get_device_id();

// The process's arguments from a NUL-separated command line; invalid UTF-8 becomes U+FFFD.
std::vector<std::string> split_command_line(const std::string& raw);

// The first address not all zero as "0A:1B:2C:3D:4E:5F", else "default-device".
std::string device_id_from_addresses(const std::vector<HardwareAddress>& addresses);

// Link-layer addresses of the network interfaces in the kernel's order (the first six bytes;
// shorter addresses are zero-padded).
std::vector<HardwareAddress> link_layer_addresses();

}  // namespace kolvane
