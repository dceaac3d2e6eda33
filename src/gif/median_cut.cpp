/*
 * Reduces the opaque pixels of an image to a small colour table plus a lookup from colour bin to
 * table index. All the work happens in the constructor: pixels are tallied into bins, the used
 * bins are cut into boxes, and each box then yields one table entry. A box is a range of one
 * shared vector, so a split only reorders bins inside that range and leaves the other boxes valid.
 */
#include "gif/median_cut.h"

#include <algorithm>

namespace kolvane {
namespace {

constexpr std::size_t kBins = std::size_t{1} << (3 * MedianCut::kChannelBits);
constexpr int kChannelMask = (1 << MedianCut::kChannelBits) - 1;

struct Bin {
  std::uint32_t key = 0;
  std::uint64_t count = 0;
  std::array<std::uint64_t, 3> sums{};  // exact red, green and blue, summed over the pixels

  // Axis 0 is red, held in the top bits of the key, 1 is green and 2 is blue: key 0x7C00 gives 31,
  // 0 and 0.
  int coordinate(int axis) const {
    return static_cast<int>(key >> ((2 - axis) * MedianCut::kChannelBits)) & kChannelMask;
  }
};

struct Box {
  std::size_t begin = 0, end = 0;  // range of bins
  int widest_axis = 0;
  int width = 0;  // extent along that axis, in bin steps
};

// The starting width of -1 lets the first axis win even for a single bin, which thus ends with
// width 0. Ties go to the earlier axis.
Box make_box(const std::vector<Bin>& bins, std::size_t begin, std::size_t end) {
  Box box{begin, end, 0, -1};
  for (int axis = 0; axis < 3; ++axis) {
    int low = kChannelMask, high = 0;
    for (std::size_t i = begin; i < end; ++i) {
      low = std::min(low, bins[i].coordinate(axis));
      high = std::max(high, bins[i].coordinate(axis));
    }
    if (high - low > box.width) {
      box.width = high - low;
      box.widest_axis = axis;
    }
  }
  return box;
}

}  // namespace

MedianCut::MedianCut(std::span<const RgbaPixel> pixels, int max_colours) : index_of_bin_(kBins, 0) {
  std::vector<Bin> all(kBins);
  for (RgbaPixel pixel : pixels) {
    if (pixel >> 24 == 0) continue;
    Bin& bin = all[bin_of(pixel)];
    ++bin.count;
    bin.sums[0] += pixel & 0xFF;
    bin.sums[1] += pixel >> 8 & 0xFF;
    bin.sums[2] += pixel >> 16 & 0xFF;
  }
  std::vector<Bin> bins;
  for (std::uint32_t key = 0; key < kBins; ++key) {
    if (all[key].count == 0) continue;
    all[key].key = key;
    bins.push_back(all[key]);
  }
  if (bins.empty()) return;

  std::vector<Box> boxes{make_box(bins, 0, bins.size())};
  while (boxes.size() < static_cast<std::size_t>(max_colours)) {
    // Split the widest box; boxes of one bin cannot be split.
    auto widest = std::ranges::max_element(boxes, {}, &Box::width);
    if (widest->width <= 0) break;
    const Box box = *widest;
    const int axis = box.widest_axis;
    const auto first = bins.begin() + static_cast<std::ptrdiff_t>(box.begin);
    const auto last = bins.begin() + static_cast<std::ptrdiff_t>(box.end);
    std::sort(first, last, [axis](const Bin& a, const Bin& b) {
      return a.coordinate(axis) != b.coordinate(axis) ? a.coordinate(axis) < b.coordinate(axis)
                                                      : a.key < b.key;
    });
    std::uint64_t total = 0;
    for (auto it = first; it != last; ++it) total += it->count;
    // The first bin past half the pixels starts the upper box; both halves keep a bin.
    std::size_t split = box.begin + 1;
    // Counts of 2, 3, 4 and 1 (total 10) stop at below = 5, so the upper box starts at the third
    // bin.
    std::uint64_t below = first->count;
    while (split + 1 < box.end && below * 2 < total) below += bins[split++].count;
    *widest = make_box(bins, box.begin, split);
    // May move the boxes and invalidate widest, so the lower half is stored first.
    boxes.push_back(make_box(bins, split, box.end));
  }

  for (const Box& box : boxes) {
    std::uint64_t count = 0;
    std::array<std::uint64_t, 3> sums{};
    for (std::size_t i = box.begin; i < box.end; ++i) {
      count += bins[i].count;
      for (int c = 0; c < 3; ++c) sums[c] += bins[i].sums[c];
      index_of_bin_[bins[i].key] = static_cast<std::uint8_t>(colours_.size());
    }
    // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives 3.
    const auto mean = [&](int c) {
      return static_cast<std::uint8_t>((sums[c] + count / 2) / count);
    };
    colours_.push_back({mean(0), mean(1), mean(2)});
  }
}

}  // namespace kolvane
