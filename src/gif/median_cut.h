#pragma once

// Median-cut colour quantisation for GIF frames with more than 256 colours: colours are binned at
// 5 bits a channel, the bins split at the pixel median of their widest channel until the table is
// full, and each box takes the mean of the exact colours in it.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gif/gif_encode.h"

namespace kolvane {

struct TableColour {
  std::uint8_t red = 0, green = 0, blue = 0;
};

class MedianCut {
 public:
  // A table of at most `max_colours` (1 to 256) colours for the opaque pixels of `pixels`.
  MedianCut(std::span<const RgbaPixel> pixels, int max_colours);

  const std::vector<TableColour>& colours() const { return colours_; }
  // The table index of an opaque pixel that was among those given.
  std::uint8_t index_of(RgbaPixel pixel) const { return index_of_bin_[bin_of(pixel)]; }

  static constexpr int kChannelBits = 5;
  static std::uint32_t bin_of(RgbaPixel pixel) {
    constexpr int kDrop = 8 - kChannelBits;
    return (((pixel & 0xFF) >> kDrop) << (2 * kChannelBits)) |
           (((pixel >> 8 & 0xFF) >> kDrop) << kChannelBits) | ((pixel >> 16 & 0xFF) >> kDrop);
  }

 private:
  std::vector<TableColour> colours_;
  std::vector<std::uint8_t> index_of_bin_;
};

}  // namespace kolvane
