// GIF decoding and shrinking (gif/gif_shrink.h): any file a user picks, up to the 50,000,000-byte
// limit. The target runs with a memory limit to match (fuzz/CMakeLists.txt).

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz_support.h"
#include "gif/gif_shrink.h"

using namespace kolvane;

namespace {

struct Reader {
  std::span<const std::uint8_t> data;
  std::size_t position = 0;
};

int read_bytes(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  const std::size_t count =
      std::min(static_cast<std::size_t>(length), reader->data.size() - reader->position);
  std::memcpy(out, reader->data.data() + reader->position, count);
  reader->position += count;
  return static_cast<int>(count);
}

// What a shrunk file promises: a GIF that decodes, within 400 x 400 or 400,000 pixels, whose
// frames all cover the whole canvas.
void check_output(const std::vector<std::uint8_t>& out) {
  Reader reader{out};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, read_bytes, &error);
  FUZZ_CHECK(gif != nullptr);
  FUZZ_CHECK(DGifSlurp(gif) == GIF_OK);
  FUZZ_CHECK(gif->SWidth >= 1 && gif->SHeight >= 1);
  FUZZ_CHECK(gif->SWidth <= 400 || static_cast<long>(gif->SWidth) * gif->SHeight <= 400'000);
  FUZZ_CHECK(gif->SWidth <= 400 || gif->SHeight <= 400);
  FUZZ_CHECK(gif->ImageCount >= 1);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const GifImageDesc& image = gif->SavedImages[i].ImageDesc;
    FUZZ_CHECK(image.Left == 0 && image.Top == 0 && image.Width == gif->SWidth &&
               image.Height == gif->SHeight);
  }
  DGifCloseFile(gif, &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto shrunk = compress_gif(std::span(data, size));
  if (shrunk) check_output(shrunk.value());
  return 0;
}
