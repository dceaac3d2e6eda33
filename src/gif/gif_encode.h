#pragma once

// GIF writing for the shrunk animations: every frame full-canvas with its own colour table.
// Frames are encoded independently of each other, so several can be encoded at once.

#include <cstdint>
#include <vector>

namespace kolvane {

// Pixels packed as 0xAABBGGRR; an alpha of 0 is transparent, any other alpha is opaque.
using RgbaPixel = std::uint32_t;

struct RgbaFrame {
  int width = 0;
  int height = 0;
  std::vector<RgbaPixel> pixels;
};

// The header, the logical screen (no global colour table) and the looping extension with a count
// of 0 (forever).
std::vector<std::uint8_t> gif_file_start(int width, int height);

// One frame as a graphic control block (delay 0, restore to background, the transparent index if
// any) and an image at (0, 0) with a local colour table: exact for up to 256 colours, quantised
// by median cut beyond.
std::vector<std::uint8_t> encode_gif_frame(const RgbaFrame& frame);

inline constexpr std::uint8_t kGifTrailer = 0x3B;

}  // namespace kolvane
