/*
 * Turns RGBA pictures into the pieces of a looping GIF89a file: an opening block, then one
 * self-contained block per frame. Each frame is first reduced to a colour table and one index per
 * pixel, exactly if it fits 256 entries and by median cut if not. The indices then go through LZW,
 * whose codes CodeWriter packs into length-prefixed sub-blocks. No state passes between frames, so
 * the caller may encode them in any order but has to join them in display order and add the
 * trailer.
 */
#include "gif/gif_encode.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "gif/median_cut.h"

namespace kolvane {
namespace {

constexpr int kMaxPaletteColours = 256;
constexpr int kMaxCodeBits = 12;
// Clear the table one code early, as giflib does, so no decoder meets a full table.
constexpr int kClearAtCode = (1 << kMaxCodeBits) - 1;
constexpr std::size_t kMaxSubBlock = 255;

constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kGraphicControlLabel = 0xF9;
constexpr std::uint8_t kApplicationLabel = 0xFF;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kDisposeToBackground = 2 << 2;
constexpr std::uint8_t kTransparentFlag = 0x01;
constexpr std::uint8_t kLocalTableFlag = 0x80;
constexpr std::uint8_t kFullColourResolution = 0x70;
constexpr std::string_view kLoopApplication = "NETSCAPE2.0";

constexpr RgbaPixel kOpaque = 0xFF000000u;
constexpr RgbaPixel kTransparent = 0;
constexpr int kNoTransparency = -1;

// `transparent` is an index into `colours`, and `indices` has one entry per pixel. Indices are
// bytes, which is why the table stops at 256 entries.
struct IndexedFrame {
  std::vector<TableColour> colours;
  int transparent = kNoTransparency;
  std::vector<std::uint8_t> indices;
};

// Low byte first, as GIF stores its numbers: 400 (0x190) becomes 0x90, 0x01. Bits above the
// sixteenth are dropped.
void put_u16(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

bool is_transparent(RgbaPixel pixel) { return pixel >> 24 == 0; }

// The exact table when the frame has few enough colours (the transparent entry counts as one);
// false when it has more.
bool index_exactly(const RgbaFrame& frame, IndexedFrame& out) {
  constexpr std::size_t kSlots = 1024;  // over twice the table size keeps probes short
  // Key 0 marks a free slot. It can't clash with a colour, because keys always carry alpha 0xFF.
  std::array<RgbaPixel, kSlots> keys{};
  std::array<std::uint8_t, kSlots> values{};
  out.indices.resize(frame.pixels.size());

  RgbaPixel last = kTransparent;
  std::uint8_t last_index = 0;
  // Needed because `last` starts out equal to a transparent pixel: without the flag, a transparent
  // first pixel would take index 0 before any table entry existed for it.
  bool have_last = false;
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    // Colours that differ only in alpha share an entry: 0x80112233 and 0xFF112233 both become
    // 0xFF112233, and any pixel with alpha 0 becomes 0.
    const RgbaPixel pixel =
        is_transparent(frame.pixels[i]) ? kTransparent : frame.pixels[i] | kOpaque;
    if (have_last && pixel == last) {
      out.indices[i] = last_index;
      continue;
    }
    std::uint8_t index = 0;
    if (pixel == kTransparent) {
      if (out.transparent == kNoTransparency) {
        if (out.colours.size() == kMaxPaletteColours) return false;
        out.transparent = static_cast<int>(out.colours.size());
        out.colours.push_back({0, 0, 0});
      }
      index = static_cast<std::uint8_t>(out.transparent);
    } else {
      // The product wraps at 32 bits and its top 10 bits pick one of the 1024 slots. At most 256
      // are ever filled, so the probe below is sure to end.
      std::size_t slot = ((pixel * 2654435761u) >> 22) & (kSlots - 1);
      while (keys[slot] != 0 && keys[slot] != pixel) slot = (slot + 1) & (kSlots - 1);
      if (keys[slot] == 0) {
        if (out.colours.size() == kMaxPaletteColours) return false;
        keys[slot] = pixel;
        values[slot] = static_cast<std::uint8_t>(out.colours.size());
        out.colours.push_back({static_cast<std::uint8_t>(pixel & 0xFF),
                               static_cast<std::uint8_t>((pixel >> 8) & 0xFF),
                               static_cast<std::uint8_t>((pixel >> 16) & 0xFF)});
      }
      index = values[slot];
    }
    out.indices[i] = index;
    last = pixel;
    last_index = index;
    have_last = true;
  }
  return true;
}

// Median-cut quantisation of the opaque pixels; the transparent entry goes after them.
void index_quantised(const RgbaFrame& frame, IndexedFrame& out) {
  const bool has_transparent = std::ranges::any_of(frame.pixels, is_transparent);
  // One of the 256 places is held back for the transparent entry, so that its index still fits a
  // byte.
  const MedianCut table(frame.pixels,
                        has_transparent ? kMaxPaletteColours - 1 : kMaxPaletteColours);
  out.colours = table.colours();
  out.transparent = has_transparent ? static_cast<int>(out.colours.size()) : kNoTransparency;
  if (has_transparent) out.colours.push_back({0, 0, 0});
  out.indices.resize(frame.pixels.size());
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    out.indices[i] = is_transparent(frame.pixels[i]) ? static_cast<std::uint8_t>(out.transparent)
                                                     : table.index_of(frame.pixels[i]);
  }
}

// Packs codes least significant bit first into data sub-blocks.
class CodeWriter {
 public:
  explicit CodeWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  // Fewer than 8 bits are left over from earlier calls, so a 12-bit code fits the 32-bit buffer
  // easily. Writing 4, 1 and 5 at 3 bits each gives 4 | 1 << 3 | 5 << 6 = 0x14C: byte 0x4C goes
  // out and one bit stays.
  void put(int code, int bits) {
    buffer_ |= static_cast<std::uint32_t>(code) << filled_;
    filled_ += bits;
    while (filled_ >= 8) {
      push(static_cast<std::uint8_t>(buffer_ & 0xFF));
      buffer_ >>= 8;
      filled_ -= 8;
    }
  }

  // Writes the last partial byte, the last sub-block and the terminating empty block.
  void finish() {
    if (filled_ > 0) push(static_cast<std::uint8_t>(buffer_ & 0xFF));
    flush_block();
    out_.push_back(0);
  }

 private:
  void push(std::uint8_t byte) {
    block_[block_size_++] = byte;
    if (block_size_ == kMaxSubBlock) flush_block();
  }
  void flush_block() {
    // A block of length 0 would read as the end of the image data, so nothing is written when the
    // data ended exactly on a full block.
    if (block_size_ == 0) return;
    out_.push_back(static_cast<std::uint8_t>(block_size_));
    out_.insert(out_.end(), block_.begin(),
                block_.begin() + static_cast<std::ptrdiff_t>(block_size_));
    block_size_ = 0;
  }

  std::vector<std::uint8_t>& out_;
  std::uint32_t buffer_ = 0;
  int filled_ = 0;
  std::array<std::uint8_t, kMaxSubBlock> block_{};
  std::size_t block_size_ = 0;
};

// The variable-length LZW of GIF, with the string table in an open-addressing hash.
void compress_indices(const std::vector<std::uint8_t>& indices, int min_code_size,
                      std::vector<std::uint8_t>& out) {
  constexpr std::size_t kSlots = 1 << 13;  // twice the largest table
  // No entry can look like this: stored codes stop at 4094, so the low 12 bits are never all ones.
  constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  // The codes below `clear` stand for single pixels, so each index must be smaller than it. With
  // min_code_size 2, clear is 4, the end code 5 and the first string code 6.
  const int clear = 1 << min_code_size;
  const int end_of_information = clear + 1;

  out.push_back(static_cast<std::uint8_t>(min_code_size));
  CodeWriter writer(out);
  // Each slot holds (prefix code << 8 | pixel) << 12 | code.
  std::vector<std::uint32_t> table(kSlots, kEmpty);
  int code_size = min_code_size + 1;
  int next_code = clear + 2;
  writer.put(clear, code_size);
  if (indices.empty()) {
    writer.put(end_of_information, code_size);
    writer.finish();
    return;
  }

  std::uint32_t prefix = indices[0];
  // `prefix` is the code of the longest known string ending at the previous pixel. For pixels 1,
  // 1, 1, 1 and min_code_size 2, the pair (1, 1) becomes code 6 and is then matched, so the codes
  // written are 4, 1, 6, 1, 5.
  for (std::size_t i = 1; i < indices.size(); ++i) {
    const std::uint32_t key = prefix << 8 | indices[i];
    std::size_t slot = ((key * 2654435761u) >> (32 - 13)) & (kSlots - 1);
    bool found = false;
    while (table[slot] != kEmpty) {
      if (table[slot] >> 12 == key) {
        prefix = table[slot] & 0xFFF;
        found = true;
        break;
      }
      slot = (slot + 1) & (kSlots - 1);
    }
    if (found) continue;

    writer.put(static_cast<int>(prefix), code_size);
    if (next_code >= kClearAtCode) {
      // The clear code still goes out at the old width; only codes after it use the narrow one.
      // The string just missed is not stored.
      writer.put(clear, code_size);
      std::ranges::fill(table, kEmpty);
      code_size = min_code_size + 1;
      next_code = clear + 2;
    } else {
      table[slot] = key << 12 | static_cast<std::uint32_t>(next_code);
      // With min_code_size 2, assigning code 8 makes next_code 9, which exceeds 1 << 3, so the
      // following code takes 4 bits.
      ++next_code;
      // The decoder widens once it has read as many codes as the narrower width can name.
      if (next_code > (1 << code_size) && code_size < kMaxCodeBits) ++code_size;
    }
    // The pixel that broke the match has not been written yet, so it starts the next string, also
    // after a clear.
    prefix = indices[i];
  }
  writer.put(static_cast<int>(prefix), code_size);
  // Reading the last code makes the decoder count one more entry, which may widen the end code.
  if (next_code + 1 > (1 << code_size) && code_size < kMaxCodeBits) ++code_size;
  writer.put(end_of_information, code_size);
  writer.finish();
}

}  // namespace

std::vector<std::uint8_t> gif_file_start(int width, int height) {
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  put_u16(out, width);
  put_u16(out, height);
  out.insert(out.end(), {kFullColourResolution, 0, 0});  // no global table, background, aspect
  out.insert(out.end(), {kExtensionIntroducer, kApplicationLabel,
                         static_cast<std::uint8_t>(kLoopApplication.size())});
  out.insert(out.end(), kLoopApplication.begin(), kLoopApplication.end());
  out.insert(out.end(), {3, 1, 0, 0, 0});  // sub-block 1: loop count 0 (forever)
  return out;
}

std::vector<std::uint8_t> encode_gif_frame(const RgbaFrame& frame) {
  IndexedFrame indexed;
  if (!index_exactly(frame, indexed)) {
    // The failed attempt leaves a partly filled table and perhaps a transparent index, so start
    // afresh.
    indexed = {};
    index_quantised(frame, indexed);
  }
  // Tables hold a power of two of entries, at least two.
  int table_bits = 1;
  while ((std::size_t{1} << table_bits) < indexed.colours.size()) ++table_bits;
  // Five colours give table_bits 3 and are padded with black to eight entries; an empty frame
  // still gets two.
  indexed.colours.resize(std::size_t{1} << table_bits, TableColour{0, 0, 0});

  std::vector<std::uint8_t> out;
  out.reserve(64 + indexed.colours.size() * 3 + indexed.indices.size() / 2);
  const bool transparent = indexed.transparent != kNoTransparency;
  out.insert(out.end(), {kExtensionIntroducer, kGraphicControlLabel, 4,
                         static_cast<std::uint8_t>(kDisposeToBackground |
                                                   (transparent ? kTransparentFlag : 0)),
                         0, 0,  // delay
                         static_cast<std::uint8_t>(transparent ? indexed.transparent : 0), 0});
  out.push_back(kImageSeparator);
  put_u16(out, 0);
  put_u16(out, 0);
  put_u16(out, frame.width);
  put_u16(out, frame.height);
  // The field holds the exponent less one: eight entries, table_bits 3, give 0x82.
  out.push_back(static_cast<std::uint8_t>(kLocalTableFlag | (table_bits - 1)));
  for (const TableColour& colour : indexed.colours) {
    out.insert(out.end(), {colour.red, colour.green, colour.blue});
  }
  // GIF's LZW starts at a code size of 2 even when the table has only two colours and table_bits
  // is 1.
  compress_indices(indexed.indices, std::max(2, table_bits), out);
  return out;
}

}  // namespace kolvane
