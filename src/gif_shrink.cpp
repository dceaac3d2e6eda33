/*
 * Decodes a GIF held in memory, plays it back onto a canvas and writes a new one from snapshots of
 * that canvas. decode_frames runs through the input first and collects the kept snapshots, already
 * at output size; encode_frames then gives each its own colour table and writes it as a full
 * picture. Since the snapshots are complete, the output needs nothing from frames that were left
 * out. giflib reaches the bytes through two memory callbacks, and its handles are held in owning
 * pointers.
 */
#include "gif_shrink.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace kolvane {
namespace {

// Largest decoded frame (full canvas, 4 bytes a pixel) the decoder accepts.
constexpr std::size_t kFrameMemoryLimit = 50'000'000;
constexpr std::size_t kBytesPerPixel = 4;
// Frames up to this index are all kept; after it only even indices are.
constexpr int kLeadingFramesKept = 31;
constexpr int kMaxSide = 400;
constexpr int kMaxPaletteColours = 256;
constexpr int kFullColourResolution = 8;

constexpr const char* kNoFrames = "Brak klatek w GIFie";
constexpr const char* kFrameTooLarge = "GIF frame exceeds the decoder's memory limit";

// Pixels are packed as 0xAABBGGRR; a value of 0 is a fully transparent pixel.
using Pixel = std::uint32_t;
// Full alpha keeps opaque black apart from kTransparent and lets index_exactly use 0 as its mark
// for a free slot.
constexpr Pixel kOpaque = 0xFF000000u;
constexpr Pixel kTransparent = 0;

Pixel opaque_pixel(const GifColorType& c) {
  return kOpaque | (Pixel{c.Blue} << 16) | (Pixel{c.Green} << 8) | Pixel{c.Red};
}

// A full output picture, stored row by row without padding.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<Pixel> pixels;
};

// giflib returns null for codes it does not know, hence the fallback with the number.
Failure gif_error(int code) {
  const char* text = GifErrorString(code);
  return fail(text ? text : "Unknown GIF error " + std::to_string(code));
}

// Read cursor that giflib gets back through UserData, so it must outlive the decoder.
struct MemoryReader {
  std::span<const std::uint8_t> data;
  std::size_t position = 0;

  bool exhausted() const { return position >= data.size(); }
};

// A count short of length is how giflib learns that the data has ended. position never passes the
// end, so the subtraction cannot wrap.
int read_memory(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  const std::size_t count =
      std::min(static_cast<std::size_t>(length), reader->data.size() - reader->position);
  std::memcpy(out, reader->data.data() + reader->position, count);
  reader->position += count;
  return static_cast<int>(count);
}

// Returning the full length reports success; giflib takes a smaller number as a write error.
int write_memory(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

struct DecoderClose {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using Decoder = std::unique_ptr<GifFileType, DecoderClose>;

// Closing also writes to the output vector, which must therefore still exist when this runs.
struct EncoderClose {
  void operator()(GifFileType* gif) const {
    int error = 0;
    EGifCloseFile(gif, &error);
  }
};
using Encoder = std::unique_ptr<GifFileType, EncoderClose>;

struct MapFree {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapFree>;

// Works in size_t because the product can exceed an int. The limit allows 12,500,000 pixels: 4000
// x 3125 passes, 4000 x 3126 does not. Callers rule out negative sizes first, as the casts would
// turn them into huge values.
bool within_memory_limit(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kBytesPerPixel <=
         kFrameMemoryLimit;
}

// Index 30 is kept, 31 dropped, 32 kept and 33 dropped.
bool frame_kept(int index) { return index < kLeadingFramesKept || index % 2 == 0; }

// Nearest-neighbour scaler from the canvas to the output size; an identity when they match.
class Scaler {
 public:
  Scaler(int width, int height) : source_width_(width), source_height_(height) {
    if (width > kMaxSide) {
      // The smaller ratio makes both sides fit: 800 x 600 gives 0.5 and so 400 x 300, 500 x 1000
      // gives 0.4 and so 200 x 400.
      const double factor =
          std::min(static_cast<double>(kMaxSide) / width, static_cast<double>(kMaxSide) / height);
      width_ = std::max(1L, std::lround(width * factor));
      // A very flat canvas could round to no rows at all: 5000 x 2 has the factor 0.08, and 0.16
      // rounds to 0, so one row is kept.
      height_ = std::max(1L, std::lround(height * factor));
    } else {
      width_ = width;
      height_ = height;
    }
    columns_ = sample_positions(source_width_, width_);
    rows_ = sample_positions(source_height_, height_);
  }

  Frame scale(const std::vector<Pixel>& canvas) const {
    Frame frame{width_, height_, {}};
    if (width_ == source_width_ && height_ == source_height_) {
      // A copy is needed because decoding goes on drawing into the same canvas.
      frame.pixels = canvas;
      return frame;
    }
    frame.pixels.resize(static_cast<std::size_t>(width_) * height_);
    Pixel* out = frame.pixels.data();
    for (int row : rows_) {
      const Pixel* source = canvas.data() + static_cast<std::size_t>(row) * source_width_;
      for (int column : columns_) *out++ = source[column];
    }
    return frame;
  }

 private:
  // The source index under the centre of each target pixel.
  static std::vector<int> sample_positions(int source, int target) {
    std::vector<int> positions(target);
    for (int i = 0; i < target; ++i) {
      // Integer form of (i + 0.5) * source / target. From 800 to 400 the positions are 1, 3, 5 and
      // so on up to 799.
      const long long centre = (2LL * i + 1) * source / (2LL * target);
      positions[i] = static_cast<int>(std::min<long long>(centre, source - 1));
    }
    return positions;
  }

  int source_width_;
  int source_height_;
  int width_ = 0;
  int height_ = 0;
  std::vector<int> columns_;
  std::vector<int> rows_;
};

// Reads the frame's colour indices, row by row in the order the file stores them.
bool read_indices(GifFileType* gif, std::vector<GifPixelType>& indices) {
  const GifImageDesc& image = gif->Image;
  indices.resize(static_cast<std::size_t>(image.Width) * image.Height);
  if (indices.empty()) {
    GifPixelType none = 0;
    return DGifGetLine(gif, &none, 0) == GIF_OK;
  }
  if (!image.Interlace) {
    return DGifGetLine(gif, indices.data(), static_cast<int>(indices.size())) == GIF_OK;
  }
  // Interlaced rows arrive in four passes and are stored at their display position: a 10-row image
  // fills rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
  constexpr std::array<int, 4> kPassStart{0, 4, 2, 1};
  constexpr std::array<int, 4> kPassStep{8, 8, 4, 2};
  for (std::size_t pass = 0; pass < kPassStart.size(); ++pass) {
    for (int y = kPassStart[pass]; y < image.Height; y += kPassStep[pass]) {
      if (DGifGetLine(gif, indices.data() + static_cast<std::size_t>(y) * image.Width,
                      image.Width) != GIF_OK) {
        return false;
      }
    }
  }
  return true;
}

// Reads one extension; a graphic control block is kept for the next frame.
bool read_extension(GifFileType* gif, GraphicsControlBlock& control) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  // block[0] is the length of the sub-block and its data follow. Fewer than 4 bytes cannot hold a
  // control block and leave control as it was.
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
    DGifExtensionToGCB(block[0], block + 1, &control);
  }
  // The remaining sub-blocks must be read to the end, or the next record type would be taken from
  // the middle of this extension.
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

// Stands in when a frame has no control block: nothing is disposed of and no index is transparent.
GraphicsControlBlock no_control() { return {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR}; }

// Decodes every frame and composites it onto the canvas as a viewer shows it; the frames that
// will be written are kept, already scaled.
Result<std::vector<Frame>> decode_frames(std::span<const std::uint8_t> gif) {
  MemoryReader reader{gif};
  int error = 0;
  Decoder decoder(DGifOpen(&reader, read_memory, &error));
  if (!decoder) return gif_error(error);
  GifFileType* dec = decoder.get();
  const int canvas_width = std::max(0, dec->SWidth);
  const int canvas_height = std::max(0, dec->SHeight);
  // Checked before the canvas is allocated, since its size comes straight from the file's header.
  if (!within_memory_limit(canvas_width, canvas_height)) return fail(kFrameTooLarge);

  std::vector<Pixel> canvas(static_cast<std::size_t>(canvas_width) * canvas_height, kTransparent);
  std::vector<Pixel> previous;
  std::vector<GifPixelType> indices;
  std::vector<Frame> frames;
  const Scaler scaler(canvas_width, canvas_height);
  GraphicsControlBlock control = no_control();
  int index = 0;

  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(dec, &record) != GIF_OK) {
      // A file cut right after a whole frame plays like one that has its trailer.
      if (reader.exhausted()) break;
      return gif_error(dec->Error);
    }
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      if (!read_extension(dec, control)) return gif_error(dec->Error);
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) return gif_error(D_GIF_ERR_WRONG_RECORD);

    if (DGifGetImageDesc(dec) != GIF_OK) return gif_error(dec->Error);
    const GifImageDesc& image = dec->Image;
    // Checked before read_indices sizes its buffer from these values; the image may be larger than
    // the canvas.
    if (image.Width < 0 || image.Height < 0 || !within_memory_limit(image.Width, image.Height)) {
      return fail(kFrameTooLarge);
    }
    // A frame's own colour table takes precedence over the file's global one.
    const ColorMapObject* map = image.ColorMap ? image.ColorMap : dec->SColorMap;
    if (map == nullptr) return gif_error(D_GIF_ERR_NO_COLOR_MAP);
    if (!read_indices(dec, indices)) return gif_error(dec->Error);

    // Indices past the colour table show black; the transparent index leaves the canvas alone.
    std::array<Pixel, kMaxPaletteColours> palette;
    palette.fill(kOpaque);
    for (int i = 0; i < std::min(map->ColorCount, kMaxPaletteColours); ++i) {
      palette[i] = opaque_pixel(map->Colors[i]);
    }
    // Set after the colours so that it overrides them, even where the index lies past the table's
    // end. The other entries are opaque, so kTransparent marks this index alone.
    if (control.TransparentColor >= 0 && control.TransparentColor < kMaxPaletteColours) {
      palette[control.TransparentColor] = kTransparent;
    }

    // Clips the image to the canvas: with a canvas width of 100, Left 90 and Width 20 leave
    // columns 90 to 99. An image wholly outside is left with no pixels to draw.
    const int left = std::clamp(image.Left, 0, canvas_width);
    const int top = std::clamp(image.Top, 0, canvas_height);
    const int right = std::clamp(image.Left + image.Width, left, canvas_width);
    const int bottom = std::clamp(image.Top + image.Height, top, canvas_height);
    const int span_width = right - left;

    // Has to be saved before drawing. Only the clipped rectangle is stored, its rows packed
    // span_width apart.
    if (control.DisposalMode == DISPOSE_PREVIOUS) {
      previous.resize(static_cast<std::size_t>(span_width) * (bottom - top));
      for (int y = top; y < bottom; ++y) {
        std::copy_n(canvas.begin() + static_cast<std::ptrdiff_t>(y) * canvas_width + left,
                    span_width,
                    previous.begin() + static_cast<std::ptrdiff_t>(y - top) * span_width);
      }
    }
    for (int y = top; y < bottom; ++y) {
      // Rows of indices stay image.Width apart even when the image is clipped; the offsets skip
      // whatever lies above or left of the canvas.
      const GifPixelType* source = indices.data() +
                                   static_cast<std::size_t>(y - image.Top) * image.Width +
                                   (left - image.Left);
      Pixel* target = canvas.data() + static_cast<std::size_t>(y) * canvas_width + left;
      for (int x = 0; x < span_width; ++x) {
        const Pixel colour = palette[source[x]];
        if (colour != kTransparent) target[x] = colour;
      }
    }

    // Dropped frames are drawn too, because later ones build on the canvas. The snapshot comes
    // after drawing and before disposal, which already prepares the canvas for the next frame.
    if (frame_kept(index)) frames.push_back(scaler.scale(canvas));

    // Clears just the clipped rectangle, to transparent and not to the file's background colour.
    if (control.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = top; y < bottom; ++y) {
        std::fill_n(canvas.begin() + static_cast<std::ptrdiff_t>(y) * canvas_width + left,
                    span_width, kTransparent);
      }
    } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
      for (int y = top; y < bottom; ++y) {
        std::copy_n(previous.begin() + static_cast<std::ptrdiff_t>(y - top) * span_width,
                    span_width,
                    canvas.begin() + static_cast<std::ptrdiff_t>(y) * canvas_width + left);
      }
    }
    // A control block applies to one frame; without this reset its transparency and disposal would
    // carry over to the next.
    control = no_control();
    // Counts dropped frames as well, since frame_kept works on positions in the input.
    ++index;
  }
  return frames;
}

// One frame's colour table and indices.
struct IndexedFrame {
  std::vector<GifColorType> colours;
  // Position of the transparent entry in colours, if there is one.
  int transparent = NO_TRANSPARENT_COLOR;
  std::vector<GifPixelType> indices;
};

// Builds the exact table when the frame has few enough colours (the transparent entry counts
// as one); false when it has more.
bool index_exactly(const Frame& frame, IndexedFrame& out) {
  constexpr std::size_t kSlots = 1024;  // over twice the table size keeps probes short
  // At most 256 of the 1024 slots are ever used, so a probe always ends at its key or at a free
  // slot.
  std::array<Pixel, kSlots> keys{};
  std::array<GifPixelType, kSlots> values{};
  out.colours.clear();
  out.transparent = NO_TRANSPARENT_COLOR;
  out.indices.resize(frame.pixels.size());

  Pixel last = kTransparent;
  GifPixelType last_index = 0;
  // Without this flag a transparent first pixel would match the initial value of last and get
  // index 0 with no table entry behind it.
  bool have_last = false;
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    // Pixels with alpha 0 count as one colour whatever their other bits hold.
    const Pixel pixel = frame.pixels[i] >> 24 == 0 ? kTransparent : frame.pixels[i] | kOpaque;
    if (have_last && pixel == last) {
      out.indices[i] = last_index;
      continue;
    }
    GifPixelType index = 0;
    if (pixel == kTransparent) {
      if (out.transparent == NO_TRANSPARENT_COLOR) {
        if (out.colours.size() == kMaxPaletteColours) return false;
        out.transparent = static_cast<int>(out.colours.size());
        out.colours.push_back({0, 0, 0});
      }
      index = static_cast<GifPixelType>(out.transparent);
    } else {
      // The shift leaves the top 10 bits of the 32-bit product, a slot from 0 to 1023.
      std::size_t slot = (pixel * 2654435761u) >> 22 & (kSlots - 1);
      while (keys[slot] != 0 && keys[slot] != pixel) slot = (slot + 1) & (kSlots - 1);
      if (keys[slot] == 0) {
        // A 257th entry would not fit a one-byte index.
        if (out.colours.size() == kMaxPaletteColours) return false;
        keys[slot] = pixel;
        values[slot] = static_cast<GifPixelType>(out.colours.size());
        out.colours.push_back({static_cast<GifByteType>(pixel & 0xFF),
                               static_cast<GifByteType>(pixel >> 8 & 0xFF),
                               static_cast<GifByteType>(pixel >> 16 & 0xFF)});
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
bool index_quantised(const Frame& frame, IndexedFrame& out) {
  std::vector<GifByteType> red, green, blue;
  red.reserve(frame.pixels.size());
  green.reserve(frame.pixels.size());
  blue.reserve(frame.pixels.size());
  bool has_transparent = false;
  for (Pixel pixel : frame.pixels) {
    if (pixel >> 24 == 0) {
      has_transparent = true;
      continue;
    }
    red.push_back(static_cast<GifByteType>(pixel & 0xFF));
    green.push_back(static_cast<GifByteType>(pixel >> 8 & 0xFF));
    blue.push_back(static_cast<GifByteType>(pixel >> 16 & 0xFF));
  }
  // Holds one place back for the transparent entry: 255 colours and that one fill the 256.
  int size = has_transparent ? kMaxPaletteColours - 1 : kMaxPaletteColours;
  std::vector<GifColorType> table(kMaxPaletteColours);
  std::vector<GifByteType> quantised(red.size());
  // size goes in as the limit and comes out as the number of entries made, to which the table is
  // then cut.
  if (GifQuantizeBuffer(static_cast<unsigned>(red.size()), 1, &size, red.data(), green.data(),
                        blue.data(), quantised.data(), table.data()) != GIF_OK) {
    return false;
  }
  table.resize(size);
  out.colours = std::move(table);
  out.transparent = has_transparent ? size : NO_TRANSPARENT_COLOR;
  if (has_transparent) out.colours.push_back({0, 0, 0});
  out.indices.resize(frame.pixels.size());
  // quantised covers opaque pixels only, so next advances just for those: opaque, clear, opaque
  // reads quantised[0], the transparent index, then quantised[1].
  std::size_t next = 0;
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    out.indices[i] =
        frame.pixels[i] >> 24 == 0 ? static_cast<GifPixelType>(out.transparent) : quantised[next++];
  }
  return true;
}

// GIF colour tables hold a power of two of entries, at least two.
ColourMap make_colour_map(std::vector<GifColorType> colours) {
  // 5 colours are padded with black to 8, and an empty table to 2. GifMakeMapObject returns null
  // for a size that is not a power of two.
  std::size_t size = 2;
  while (size < colours.size()) size *= 2;
  colours.resize(size, GifColorType{0, 0, 0});
  return ColourMap(GifMakeMapObject(static_cast<int>(size), colours.data()));
}

bool put_loop_forever(GifFileType* gif) {
  static constexpr char kApplication[] = "NETSCAPE2.0";
  const GifByteType loop[] = {1, 0, 0};  // sub-block 1: loop count 0 (little endian), forever
  // The order is fixed by the format: leader, the 11-byte identifier without its closing null, the
  // loop data, trailer.
  return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof kApplication - 1, kApplication) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
}

// Failures must leave a code in gif->Error, because encode_frames takes its message from there.
// The giflib writing calls set it themselves.
bool put_frame(GifFileType* gif, const Frame& frame, IndexedFrame& indexed) {
  if (!index_exactly(frame, indexed) && !index_quantised(frame, indexed)) {
    gif->Error = E_GIF_ERR_NOT_ENOUGH_MEM;
    return false;
  }
  // Each frame is a full picture, so the one before must be cleared; otherwise it would show
  // through the transparent pixels.
  const GraphicsControlBlock control{DISPOSE_BACKGROUND, false, 0, indexed.transparent};
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  const ColourMap map = make_colour_map(indexed.colours);
  if (!map) {
    gif->Error = E_GIF_ERR_NOT_ENOUGH_MEM;
    return false;
  }
  // The control block has to precede the image it applies to, and the descriptor its pixel data.
  return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_OK &&
         EGifPutImageDesc(gif, 0, 0, frame.width, frame.height, false, map.get()) == GIF_OK &&
         (indexed.indices.empty() ||
          EGifPutLine(gif, indexed.indices.data(), static_cast<int>(indexed.indices.size())) ==
              GIF_OK);
}

Result<std::vector<std::uint8_t>> encode_frames(const std::vector<Frame>& frames) {
  // Declared before encoder and so destroyed after it: on an early return the closing encoder
  // still writes here.
  std::vector<std::uint8_t> out;
  int error = 0;
  Encoder encoder(EGifOpen(&out, write_memory, &error));
  if (!encoder) return gif_error(error);
  // Borrowed, and dangling once the handle is released and closed at the end; that is why the last
  // error is read from the local variable.
  GifFileType* enc = encoder.get();
  // Must come before EGifPutScreenDesc, which writes the version stamp; the extensions used here
  // belong to GIF89.
  EGifSetGifVersion(enc, true);
  // One scaler made all the frames, so the first one's size holds for the whole file. There is no
  // global colour table, as each frame brings its own.
  if (EGifPutScreenDesc(enc, frames.front().width, frames.front().height, kFullColourResolution, 0,
                        nullptr) != GIF_OK ||
      !put_loop_forever(enc)) {
    return gif_error(enc->Error);
  }
  // Shared by all frames so that its buffers are reused.
  IndexedFrame indexed;
  for (const Frame& frame : frames) {
    if (!put_frame(enc, frame, indexed)) return gif_error(enc->Error);
  }
  // Closing writes the trailer.
  if (EGifCloseFile(encoder.release(), &error) != GIF_OK) return gif_error(error);
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> compress_gif(std::span<const std::uint8_t> gif) {
  auto frames = decode_frames(gif);
  if (!frames) return frames.failure();
  // encode_frames reads the first frame without a check, so an empty list has to stop here.
  if (frames.value().empty()) return fail(kNoFrames);
  return encode_frames(frames.value());
}

}  // namespace kolvane
