#pragma once

// What a Drive file id may hold: letters, digits, "-" and "_". Ids come from links other users
// posted; every place an id enters the host (the media scheme, the video proxy, the video
// commands) takes only such an id.

#include <string_view>

namespace kolvane {

bool is_drive_file_id(std::string_view id);

}  // namespace kolvane
