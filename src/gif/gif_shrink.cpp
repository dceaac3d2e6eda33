#include "gif/gif_shrink.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "gif/gif_encode.h"

namespace kolvane {
namespace {

// Largest decoded frame (4 bytes a pixel) the decoder accepts.
constexpr std::size_t kFrameMemoryLimit = 50'000'000;
constexpr std::size_t kBytesPerPixel = 4;
// Frames up to this index are all kept; after it only even indices are.
constexpr int kLeadingFramesKept = 31;
constexpr int kMaxSide = 400;
// Narrow frames keep their size up to this area; beyond it they shrink to it. Each written frame
// is a full-canvas picture, so a tiny file of one-pixel frames on a tall canvas would otherwise
// cost canvas-sized memory and encoding time per frame.
constexpr long long kMaxArea = 400LL * 1000;
constexpr int kMaxPaletteColours = 256;
// Decoding and encoding are spread over a few threads, so that a shrunk upload is soon ready.
constexpr unsigned kMaxThreads = 8;
// Frames decoded at once: up to this many, and up to this many pixels unless one frame is
// larger, which bounds the memory held for decoded pictures.
constexpr std::size_t kBatchFrames = 64;
constexpr std::size_t kBatchPixels = 32 * 1024 * 1024;
constexpr std::size_t kBatchKeptPixels = 4 * 1024 * 1024;

constexpr const char* kNoFrames = "Brak klatek w GIFie";
constexpr const char* kFrameTooLarge = "GIF frame exceeds the decoder's memory limit";
constexpr const char* kEmptyCanvas = "GIF canvas has no pixels";

constexpr RgbaPixel kOpaque = 0xFF000000u;
constexpr RgbaPixel kTransparent = 0;

RgbaPixel opaque_pixel(const GifColorType& c) {
  return kOpaque | (RgbaPixel{c.Blue} << 16) | (RgbaPixel{c.Green} << 8) | RgbaPixel{c.Red};
}

std::string gif_error_text(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "Unknown GIF error " + std::to_string(code);
}

bool within_memory_limit(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kBytesPerPixel <=
         kFrameMemoryLimit;
}

bool frame_kept(int index) { return index < kLeadingFramesKept || index % 2 == 0; }

// Runs job(i) for every i below `count`, on a few threads besides the calling one. Jobs must not
// throw.
void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) job(i);
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  std::vector<std::jthread> helpers;
  for (unsigned t = 1; t < threads && t < count; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads only make it slower
    }
  }
  work();
}

struct MemoryReader {
  std::span<const std::uint8_t> data;
  std::size_t position = 0;

  bool exhausted() const { return position >= data.size(); }
};

int read_memory(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  const std::size_t count =
      std::min(static_cast<std::size_t>(length), reader->data.size() - reader->position);
  if (count > 0) std::memcpy(out, reader->data.data() + reader->position, count);
  reader->position += count;
  return static_cast<int>(count);
}

struct DecoderClose {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using Decoder = std::unique_ptr<GifFileType, DecoderClose>;

// One frame as the file describes it. Its compressed picture is kept as a small GIF of its own,
// so frames can be decompressed independently of each other.
struct SourceFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::array<RgbaPixel, kMaxPaletteColours> palette;  // transparent index already applied
  int disposal = DISPOSAL_UNSPECIFIED;
  std::vector<std::uint8_t> picture;
  std::vector<GifPixelType> indices;
  std::optional<std::string> error;
};

struct ScannedFile {
  int canvas_width = 0;
  int canvas_height = 0;
  std::vector<SourceFrame> frames;
  // What stopped the scan, after the frames before it.
  std::optional<std::string> error;
};

void put_u16(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Copies the frame's compressed data into a one-frame GIF of the frame's size.
bool copy_picture(GifFileType* gif, SourceFrame& frame) {
  constexpr std::uint8_t kImageSeparator = 0x2C, kInterlaceFlag = 0x40, kTrailer = 0x3B;
  std::vector<std::uint8_t>& out = frame.picture;
  out = {'G', 'I', 'F', '8', '9', 'a'};
  put_u16(out, frame.width);
  put_u16(out, frame.height);
  out.insert(out.end(), {0, 0, 0, kImageSeparator, 0, 0, 0, 0});
  put_u16(out, frame.width);
  put_u16(out, frame.height);
  out.push_back(gif->Image.Interlace ? kInterlaceFlag : 0);
  int code_size = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &code_size, &block) != GIF_OK) return false;
  out.push_back(static_cast<std::uint8_t>(code_size));
  while (block != nullptr) {
    out.insert(out.end(), block, block + block[0] + 1);
    if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
  }
  out.push_back(0);
  out.push_back(kTrailer);
  return true;
}

// Reads one extension; a graphic control block is kept for the next frame.
bool read_extension(GifFileType* gif, GraphicsControlBlock& control) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
    DGifExtensionToGCB(block[0], block + 1, &control);
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

GraphicsControlBlock no_control() { return {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR}; }

// Walks the file's records without decompressing anything.
Result<ScannedFile> scan(std::span<const std::uint8_t> gif) {
  MemoryReader reader{gif};
  int error = 0;
  Decoder decoder(DGifOpen(&reader, read_memory, &error));
  if (!decoder) return fail(gif_error_text(error));
  GifFileType* dec = decoder.get();
  ScannedFile file;
  file.canvas_width = std::max(0, dec->SWidth);
  file.canvas_height = std::max(0, dec->SHeight);
  if (!within_memory_limit(file.canvas_width, file.canvas_height)) return fail(kFrameTooLarge);
  if (file.canvas_width == 0 || file.canvas_height == 0) return fail(kEmptyCanvas);

  GraphicsControlBlock control = no_control();
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(dec, &record) != GIF_OK) {
      // A file cut right after a whole frame plays like one that has its trailer.
      if (!reader.exhausted()) file.error = gif_error_text(dec->Error);
      return file;
    }
    if (record == TERMINATE_RECORD_TYPE) return file;
    if (record == EXTENSION_RECORD_TYPE) {
      if (!read_extension(dec, control)) {
        file.error = gif_error_text(dec->Error);
        return file;
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) {
      file.error = gif_error_text(D_GIF_ERR_WRONG_RECORD);
      return file;
    }
    if (DGifGetImageDesc(dec) != GIF_OK) {
      file.error = gif_error_text(dec->Error);
      return file;
    }
    const GifImageDesc& image = dec->Image;
    if (image.Width < 0 || image.Height < 0 || !within_memory_limit(image.Width, image.Height)) {
      file.error = kFrameTooLarge;
      return file;
    }
    const ColorMapObject* map = image.ColorMap ? image.ColorMap : dec->SColorMap;
    if (map == nullptr) {
      file.error = gif_error_text(D_GIF_ERR_NO_COLOR_MAP);
      return file;
    }
    SourceFrame& frame = file.frames.emplace_back();
    frame.left = image.Left;
    frame.top = image.Top;
    frame.width = image.Width;
    frame.height = image.Height;
    frame.disposal = control.DisposalMode;
    // Indices past the colour table show black; the transparent index leaves the canvas alone.
    frame.palette.fill(kOpaque);
    for (int i = 0; i < std::min(map->ColorCount, kMaxPaletteColours); ++i) {
      frame.palette[i] = opaque_pixel(map->Colors[i]);
    }
    if (control.TransparentColor >= 0 && control.TransparentColor < kMaxPaletteColours) {
      frame.palette[control.TransparentColor] = kTransparent;
    }
    if (!copy_picture(dec, frame)) {
      file.frames.pop_back();
      file.error = gif_error_text(dec->Error);
      return file;
    }
    control = no_control();
  }
}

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

void decompress(SourceFrame& frame) {
  try {
    MemoryReader reader{frame.picture};
    int error = 0;
    Decoder decoder(DGifOpen(&reader, read_memory, &error));
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (!decoder) {
      frame.error = gif_error_text(error);
    } else if (DGifGetRecordType(decoder.get(), &record) != GIF_OK ||
               DGifGetImageDesc(decoder.get()) != GIF_OK ||
               !read_indices(decoder.get(), frame.indices)) {
      frame.error = gif_error_text(decoder->Error);
    }
  } catch (const std::bad_alloc&) {
    frame.error = gif_error_text(D_GIF_ERR_NOT_ENOUGH_MEM);
  }
  frame.picture = {};
}

// The output size and, for nearest-neighbour sampling, the canvas column and row under the centre
// of each output pixel; an identity when the sizes match.
class Sampling {
 public:
  Sampling(int width, int height) {
    if (width > kMaxSide) {
      const double factor =
          std::min(static_cast<double>(kMaxSide) / width, static_cast<double>(kMaxSide) / height);
      width_ = static_cast<int>(std::max(1L, std::lround(width * factor)));
      height_ = static_cast<int>(std::max(1L, std::lround(height * factor)));
    } else if (static_cast<long long>(width) * height > kMaxArea) {
      // Rounded down so the area stays within the bound.
      const double factor = std::sqrt(static_cast<double>(kMaxArea) / width / height);
      width_ = std::max(1, static_cast<int>(width * factor));
      height_ = std::max(1, static_cast<int>(height * factor));
    } else {
      width_ = width;
      height_ = height;
    }
    columns_ = sample_positions(width, width_);
    rows_ = sample_positions(height, height_);
  }

  int width() const { return width_; }
  int height() const { return height_; }
  // Canvas positions of output columns and rows; both ascend.
  const std::vector<int>& columns() const { return columns_; }
  const std::vector<int>& rows() const { return rows_; }

 private:
  static std::vector<int> sample_positions(int source, int target) {
    std::vector<int> positions(static_cast<std::size_t>(target));
    for (int i = 0; i < target; ++i) {
      const long long centre = (2LL * i + 1) * source / (2LL * target);
      positions[static_cast<std::size_t>(i)] =
          static_cast<int>(std::min<long long>(centre, source - 1));
    }
    return positions;
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<int> columns_;
  std::vector<int> rows_;
};

// Output indices whose canvas position lies in [from, to).
std::pair<int, int> sampled_range(const std::vector<int>& positions, int from, int to) {
  const auto first = std::lower_bound(positions.begin(), positions.end(), from);
  const auto last = std::lower_bound(first, positions.end(), to);
  return {static_cast<int>(first - positions.begin()), static_cast<int>(last - positions.begin())};
}

// Draws frames onto the canvas one after the other as a viewer shows them, applying each frame's
// disposal after it, and keeps the pictures that will be written. Only the canvas pixels that the
// output samples are held: every pixel composites on its own, so the result is the same as
// scaling the whole canvas, while memory and time follow the output's size.
class Compositor {
 public:
  explicit Compositor(const Sampling& sampling)
      : sampling_(sampling),
        canvas_(static_cast<std::size_t>(sampling.width()) * sampling.height(), kTransparent) {}

  // Draws frame `index` and frees its indices.
  void draw(SourceFrame& frame, std::size_t index) {
    const auto [x0, x1] = sampled_range(sampling_.columns(), frame.left, frame.left + frame.width);
    const auto [y0, y1] = sampled_range(sampling_.rows(), frame.top, frame.top + frame.height);
    const int span = x1 - x0;
    const int width = sampling_.width();
    const auto at = [](std::vector<RgbaPixel>& pixels, int stride, int y, int x) {
      return pixels.data() + static_cast<std::ptrdiff_t>(y) * stride + x;
    };

    // A frame that misses every sampled pixel changes nothing, but still counts in the sequence.
    const bool visible = span > 0 && y1 > y0;
    if (visible && frame.disposal == DISPOSE_PREVIOUS) {
      previous_.resize(static_cast<std::size_t>(span) * (y1 - y0));
      for (int y = y0; y < y1; ++y) {
        std::copy_n(at(canvas_, width, y, x0), span, at(previous_, span, y - y0, 0));
      }
    }
    for (int y = visible ? y0 : y1; y < y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(sampling_.rows()[y] - frame.top);
      const GifPixelType* source = frame.indices.data() + row * frame.width;
      RgbaPixel* target = at(canvas_, width, y, 0);
      for (int x = x0; x < x1; ++x) {
        const RgbaPixel colour = frame.palette[source[sampling_.columns()[x] - frame.left]];
        if (colour != kTransparent) target[x] = colour;
      }
    }
    frame.indices = {};

    if (frame_kept(static_cast<int>(index))) {
      RgbaFrame& picture = kept_.emplace_back(RgbaFrame{width, sampling_.height(), {}});
      if (!spare_.empty()) {
        picture.pixels = std::move(spare_.back());
        spare_.pop_back();
      }
      picture.pixels.assign(canvas_.begin(), canvas_.end());
    }

    if (!visible) return;
    if (frame.disposal == DISPOSE_BACKGROUND) {
      for (int y = y0; y < y1; ++y) std::fill_n(at(canvas_, width, y, x0), span, kTransparent);
    } else if (frame.disposal == DISPOSE_PREVIOUS) {
      for (int y = y0; y < y1; ++y) {
        std::copy_n(at(previous_, span, y - y0, 0), span, at(canvas_, width, y, x0));
      }
    }
  }

  // The pictures kept since the last call.
  std::vector<RgbaFrame> take_kept() { return std::exchange(kept_, {}); }

  // Takes pictures back once written, so the next batch reuses their memory rather than having
  // fresh pages mapped for every frame.
  void recycle(std::vector<RgbaFrame> pictures) {
    for (RgbaFrame& picture : pictures) spare_.push_back(std::move(picture.pixels));
  }

 private:
  const Sampling& sampling_;
  std::vector<RgbaPixel> canvas_;
  std::vector<RgbaPixel> previous_;
  std::vector<RgbaFrame> kept_;
  std::vector<std::vector<RgbaPixel>> spare_;
};

// Frames decoded and composited in one go: bounded by their decoded indices and by the pictures
// they keep, at least one frame.
std::size_t batch_size(const std::vector<SourceFrame>& frames, std::size_t first,
                       std::size_t picture_pixels) {
  std::size_t count = 0;
  std::size_t pixels = 0;
  std::size_t kept_pixels = 0;
  while (first + count < frames.size() && count < kBatchFrames) {
    const SourceFrame& frame = frames[first + count];
    pixels += static_cast<std::size_t>(frame.width) * frame.height;
    if (frame_kept(static_cast<int>(first + count))) kept_pixels += picture_pixels;
    if (count > 0 && (pixels > kBatchPixels || kept_pixels > kBatchKeptPixels)) break;
    ++count;
  }
  return count;
}

}  // namespace

Result<std::vector<std::uint8_t>> compress_gif(std::span<const std::uint8_t> gif) {
  auto scanned = scan(gif);
  if (!scanned) return scanned.failure();
  ScannedFile& file = scanned.value();

  // Batch by batch: decompress in parallel, draw in order, encode the kept pictures in parallel.
  // Only a batch of decoded frames is held at once; the output is the same as frame by frame.
  const Sampling sampling(file.canvas_width, file.canvas_height);
  Compositor compositor(sampling);
  std::vector<std::vector<std::uint8_t>> encoded;
  std::atomic<bool> out_of_memory = false;
  for (std::size_t first = 0, count = 0; first < file.frames.size(); first += count) {
    count = batch_size(file.frames, first,
                       static_cast<std::size_t>(sampling.width()) * sampling.height());
    run_in_parallel(count, [&](std::size_t i) { decompress(file.frames[first + i]); });
    for (std::size_t i = first; i < first + count; ++i) {
      // The first failure in file order is the one to answer.
      if (file.frames[i].error) return fail(*file.frames[i].error);
      compositor.draw(file.frames[i], i);
    }
    std::vector<RgbaFrame> pictures = compositor.take_kept();
    const std::size_t start = encoded.size();
    encoded.resize(start + pictures.size());
    run_in_parallel(pictures.size(), [&](std::size_t i) {
      try {
        encoded[start + i] = encode_gif_frame(pictures[i]);
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
      }
    });
    if (out_of_memory) return fail(gif_error_text(E_GIF_ERR_NOT_ENOUGH_MEM));
    compositor.recycle(std::move(pictures));
  }
  if (file.error) return fail(*file.error);
  if (file.frames.empty()) return fail(kNoFrames);

  std::vector<std::uint8_t> out = gif_file_start(sampling.width(), sampling.height());
  for (const auto& frame : encoded) out.insert(out.end(), frame.begin(), frame.end());
  out.push_back(kGifTrailer);
  return out;
}

}  // namespace kolvane
