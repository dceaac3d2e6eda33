#pragma once

// Small GIF writer and reader for tests and benchmarks, straight on giflib.

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kolvane::testing {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct FixtureFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> indices;  // row-major, width * height
  int disposal = DISPOSE_DO_NOT;
  int transparent = NO_TRANSPARENT_COLOR;
  int delay = 7;
  bool interlaced = false;
  std::vector<Rgb> palette;  // local table; empty uses the global one
};

struct FixtureGif {
  int width = 0, height = 0;
  std::vector<Rgb> palette;  // global table; may be empty
  std::vector<FixtureFrame> frames;
};

namespace detail {

inline int append_bytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

inline std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> colour_map(
    const std::vector<Rgb>& colours) {
  if (colours.empty()) return {nullptr, GifFreeMapObject};
  std::size_t size = 2;
  while (size < colours.size()) size *= 2;
  std::vector<GifColorType> table(size, GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < colours.size(); ++i) {
    table[i] = {colours[i].r, colours[i].g, colours[i].b};
  }
  return {GifMakeMapObject(static_cast<int>(size), table.data()), GifFreeMapObject};
}

// giflib's encoder keeps its copy of a frame's local table until the next frame brings one, and
// past closing.
inline void release_local_table(GifFileType* gif) {
  if (gif->Image.ColorMap != nullptr) {
    GifFreeMapObject(gif->Image.ColorMap);
    gif->Image.ColorMap = nullptr;
  }
}

struct Reader {
  std::span<const std::uint8_t> data;
  std::size_t position = 0;
};

inline int read_bytes(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  std::size_t count = std::min<std::size_t>(length, reader->data.size() - reader->position);
  std::copy_n(reader->data.begin() + reader->position, count, out);
  reader->position += count;
  return static_cast<int>(count);
}

}  // namespace detail

// Writes the fixture as a GIF89a file without any looping extension.
inline std::vector<std::uint8_t> write_gif(const FixtureGif& fixture) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, detail::append_bytes, &error);
  EGifSetGifVersion(gif, true);
  auto global = detail::colour_map(fixture.palette);
  EGifPutScreenDesc(gif, fixture.width, fixture.height, 8, 0, global.get());
  for (const FixtureFrame& frame : fixture.frames) {
    GraphicsControlBlock control{frame.disposal, false, frame.delay, frame.transparent};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
    auto local = detail::colour_map(frame.palette);
    EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                     local.get());
    std::vector<std::uint8_t> rows = frame.indices;
    if (rows.empty()) rows.push_back(0);  // giflib's encoder reads one pixel even of an empty frame
    if (!frame.interlaced) {
      EGifPutLine(gif, rows.data(), static_cast<int>(frame.indices.size()));
      detail::release_local_table(gif);
      continue;
    }
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = start[pass]; y < frame.height; y += step[pass]) {
        EGifPutLine(gif, rows.data() + static_cast<std::size_t>(y) * frame.width, frame.width);
      }
    }
    detail::release_local_table(gif);
  }
  EGifCloseFile(gif, &error);
  return out;
}

// A decoded GIF as written, frame by frame (no compositing): enough to inspect an output whose
// frames all cover the whole canvas.
class ReadGif {
 public:
  explicit ReadGif(std::span<const std::uint8_t> bytes) : reader_{bytes} {
    int error = 0;
    gif_ = DGifOpen(&reader_, detail::read_bytes, &error);
    if (gif_ != nullptr && DGifSlurp(gif_) != GIF_OK) {
      DGifCloseFile(gif_, &error);
      gif_ = nullptr;
    }
  }
  ~ReadGif() {
    int error = 0;
    if (gif_ != nullptr) DGifCloseFile(gif_, &error);
  }
  ReadGif(const ReadGif&) = delete;
  ReadGif& operator=(const ReadGif&) = delete;

  bool ok() const { return gif_ != nullptr; }
  const GifFileType& file() const { return *gif_; }
  int frame_count() const { return gif_->ImageCount; }
  const SavedImage& frame(int i) const { return gif_->SavedImages[i]; }

  GraphicsControlBlock control(int i) const {
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(gif_, i, &control);
    return control;
  }

  // The colour of a pixel of frame i, or nothing when it is the transparent colour.
  std::optional<Rgb> pixel(int i, int x, int y) const {
    const SavedImage& image = frame(i);
    const int index = image.RasterBits[y * image.ImageDesc.Width + x];
    if (index == control(i).TransparentColor) return std::nullopt;
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif_->SColorMap;
    const GifColorType c = map->Colors[index];
    return Rgb{c.Red, c.Green, c.Blue};
  }

  // Whether the file carries the looping application extension with a count of 0.
  bool loops_forever() const {
    const SavedImage& first = frame(0);
    for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
      const ExtensionBlock& block = first.ExtensionBlocks[i];
      const ExtensionBlock& next = first.ExtensionBlocks[i + 1];
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::string(reinterpret_cast<const char*>(block.Bytes), 11) == "NETSCAPE2.0" &&
          next.ByteCount == 3 && next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0) {
        return true;
      }
    }
    return false;
  }

 private:
  detail::Reader reader_;
  GifFileType* gif_ = nullptr;
};

// A frame of one colour index over the whole of a w x h canvas.
inline FixtureFrame solid_frame(int width, int height, std::uint8_t index) {
  FixtureFrame frame;
  frame.width = width;
  frame.height = height;
  frame.indices.assign(static_cast<std::size_t>(width) * height, index);
  return frame;
}

// A file of about 1.5 KB for 64 frames that decodes to a 400 x 31250 canvas (50,000,000 bytes as
// RGBA, just within the decoder's limit): `frames` frames of one pixel each.
inline std::vector<std::uint8_t> tall_canvas_gif(int frames) {
  FixtureGif gif{400, 31250, {Rgb{255, 0, 0}, Rgb{0, 0, 255}}, {}};
  for (int i = 0; i < frames; ++i) {
    FixtureFrame frame = solid_frame(1, 1, static_cast<std::uint8_t>(i % 2));
    frame.top = i;
    gif.frames.push_back(frame);
  }
  return write_gif(gif);
}

}  // namespace kolvane::testing
