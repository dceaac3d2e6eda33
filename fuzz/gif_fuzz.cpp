// GIF decoding and shrinking (gif/gif_shrink.h): any file a user picks, up to the 50,000,000-byte
// limit. The target runs with a memory limit to match (fuzz/CMakeLists.txt).

#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "gif/gif_fixture.h"
#include "gif/gif_shrink.h"

using namespace kolvane;

namespace {

// What a shrunk file promises: a GIF that decodes, within 400 x 400 or 400,000 pixels, whose
// frames all cover the whole canvas.
void check_output(const std::vector<std::uint8_t>& out) {
  const testing::ReadGif read(out);
  FUZZ_CHECK(read.ok());
  const GifFileType& gif = read.file();
  FUZZ_CHECK(gif.SWidth >= 1 && gif.SHeight >= 1);
  FUZZ_CHECK(gif.SWidth <= 400 || static_cast<long>(gif.SWidth) * gif.SHeight <= 400'000);
  FUZZ_CHECK(gif.SWidth <= 400 || gif.SHeight <= 400);
  FUZZ_CHECK(read.frame_count() >= 1);
  for (int i = 0; i < read.frame_count(); ++i) {
    const GifImageDesc& image = read.frame(i).ImageDesc;
    FUZZ_CHECK(image.Left == 0 && image.Top == 0 && image.Width == gif.SWidth &&
               image.Height == gif.SHeight);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto shrunk = compress_gif(std::span(data, size));
  if (shrunk) check_output(shrunk.value());
  return 0;
}
