// compress_gif runs on the event-loop thread, so a large upload freezes the window for as long as
// it takes (wall time; the work is spread over a few threads). Input: a 100-frame GIF of about 5
// MB, 500 x 280 (wider than 400, so it is scaled).
//   shared palette: every frame full-canvas in one global table (the exact-palette path)
//   local palettes: each frame its own table over part of the canvas, so the composited
//                   pictures hold more than 256 colours (the quantiser path)

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>

#include "../tests/host/gif/gif_fixture.h"
#include "gif/gif_shrink.h"

namespace {

using kolvane::testing::FixtureFrame;
using kolvane::testing::FixtureGif;
using kolvane::testing::Rgb;

constexpr int kWidth = 500;
constexpr int kHeight = 280;
constexpr int kFrames = 100;

std::vector<std::uint8_t> make_input(bool local_palettes) {
  FixtureGif gif{kWidth, kHeight, {}, {}};
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 16;
  };
  auto palette = [](int shift) {
    std::vector<Rgb> colours(256);
    for (int i = 0; i < 256; ++i) {
      colours[i] = Rgb{static_cast<std::uint8_t>(i + shift), static_cast<std::uint8_t>(i * 3),
                       static_cast<std::uint8_t>(255 - i - shift)};
    }
    return colours;
  };
  if (!local_palettes) gif.palette = palette(0);
  for (int f = 0; f < kFrames; ++f) {
    FixtureFrame frame;
    const int inset = local_palettes ? 40 : 0;
    frame.left = inset * (f % 2);
    frame.top = inset * (f % 3 == 0);
    frame.width = kWidth - inset;
    frame.height = kHeight - inset;
    frame.indices.resize(static_cast<std::size_t>(frame.width) * frame.height);
    // Short runs of noisy colours: compresses to about 50 KB a frame.
    std::uint8_t colour = 0;
    for (std::size_t i = 0; i < frame.indices.size(); ++i) {
      if (next() % 7 == 0) colour = static_cast<std::uint8_t>(next());
      frame.indices[i] = colour;
    }
    if (local_palettes) frame.palette = palette(f);
    gif.frames.push_back(std::move(frame));
  }
  return kolvane::testing::write_gif(gif);
}

void BM_CompressGif(benchmark::State& state) {
  const auto input = make_input(state.range(0) != 0);
  std::size_t output_size = 0;
  for (auto _ : state) {
    auto result = kolvane::compress_gif(input);
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    output_size = result.value().size();
    benchmark::DoNotOptimize(output_size);
  }
  state.counters["input_MB"] = static_cast<double>(input.size()) / 1e6;
  state.counters["output_MB"] = static_cast<double>(output_size) / 1e6;
  state.SetLabel(state.range(0) ? "local palettes" : "shared palette");
}
BENCHMARK(BM_CompressGif)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

// A hostile file: a few hundred bytes of one-pixel frames on a 400 x 31250 canvas. Run it alone
// (--benchmark_filter=Tall) to read its peak memory.
void BM_CompressTallCanvasGif(benchmark::State& state) {
  const auto input = kolvane::testing::tall_canvas_gif(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto result = kolvane::compress_gif(input);
    benchmark::DoNotOptimize(result);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["input_KB"] = static_cast<double>(input.size()) / 1e3;
  state.counters["peak_RSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1e3;
}
BENCHMARK(BM_CompressTallCanvasGif)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
