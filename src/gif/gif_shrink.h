#pragma once

// Shrinking of animated GIFs before upload: every second frame from index 31 on is dropped,
// frames wider than 400 pixels are scaled down to fit 400 x 400, narrower ones of more than
// 400,000 pixels down to that area, and the result loops forever.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace kolvane {

// The shrunk file, or the codec's error text. Keeps to one pass over the pixels per stage.
Result<std::vector<std::uint8_t>> compress_gif(std::span<const std::uint8_t> gif);

}  // namespace kolvane
