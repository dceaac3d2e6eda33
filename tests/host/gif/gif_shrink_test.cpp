#include "gif/gif_shrink.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "commands/dispatcher.h"
#include "gif_fixture.h"

namespace kolvane {
namespace {

using testing::FixtureFrame;
using testing::FixtureGif;
using testing::ReadGif;
using testing::Rgb;
using testing::solid_frame;

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

std::vector<std::uint8_t> shrink_ok(const std::vector<std::uint8_t>& input) {
  auto result = compress_gif(input);
  if (!result) {
    ADD_FAILURE() << "compress_gif failed: " << result.error();
    return {};
  }
  return std::move(result).value();
}

// Every written frame covers the canvas, has its own table, shows for no time and clears itself.
void expect_output_shape(const ReadGif& gif, int width, int height) {
  ASSERT_TRUE(gif.ok());
  EXPECT_EQ(gif.file().SWidth, width);
  EXPECT_EQ(gif.file().SHeight, height);
  EXPECT_EQ(gif.file().SColorMap, nullptr);
  EXPECT_TRUE(gif.loops_forever());
  for (int i = 0; i < gif.frame_count(); ++i) {
    const GifImageDesc& desc = gif.frame(i).ImageDesc;
    EXPECT_EQ(desc.Left, 0);
    EXPECT_EQ(desc.Top, 0);
    EXPECT_EQ(desc.Width, width);
    EXPECT_EQ(desc.Height, height);
    EXPECT_NE(desc.ColorMap, nullptr);
    EXPECT_EQ(gif.control(i).DelayTime, 0) << "frame " << i;
    EXPECT_EQ(gif.control(i).DisposalMode, DISPOSE_BACKGROUND) << "frame " << i;
  }
}

TEST(CompressGif, KeepsLeadingFramesThenEveryEvenOne) {
  struct Case {
    int frames;
    std::vector<int> kept;  // source indices of the written frames, when listed
    int kept_count;
  };
  std::vector<int> first_31(31);
  for (int i = 0; i < 31; ++i) first_31[i] = i;
  std::vector<int> of_33 = first_31;
  of_33.push_back(32);
  const Case cases[] = {
      {1, {0}, 1}, {31, first_31, 31}, {32, first_31, 31}, {33, of_33, 32}, {100, {}, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    FixtureGif fixture{4, 3, {}, {}};
    for (int i = 0; i < c.frames; ++i) {
      // Frame i is coloured (i, 0, 0) so the written frames tell which source frame they are.
      FixtureFrame frame = solid_frame(4, 3, 0);
      frame.palette = {Rgb{static_cast<std::uint8_t>(i), 0, 0}};
      fixture.frames.push_back(frame);
    }
    const auto output = shrink_ok(testing::write_gif(fixture));
    const ReadGif gif(output);
    ASSERT_NO_FATAL_FAILURE(expect_output_shape(gif, 4, 3));
    ASSERT_EQ(gif.frame_count(), c.kept_count);
    for (std::size_t k = 0; k < c.kept.size(); ++k) {
      EXPECT_EQ(gif.pixel(static_cast<int>(k), 1, 1)->r, c.kept[k]) << "written frame " << k;
    }
    if (c.frames == 100) {
      EXPECT_EQ(gif.pixel(64, 0, 0)->r, 98);
    }
  }
}

TEST(CompressGif, ScalesWideFramesToFit400AndTallOnesToAnArea) {
  struct Case {
    int width, height, expected_width, expected_height;
  };
  const Case cases[] = {
      {401, 300, 400, 299},
      {500, 1000, 200, 400},
      {300, 1000, 300, 1000},
      {400, 400, 400, 400},
      {800, 400, 400, 200},
      {4000, 3, 400, 1},
      // Narrow ones keep their size up to 400,000 pixels, then shrink to that area.
      {400, 1000, 400, 1000},
      {200, 5000, 126, 3162},
      {100, 20'000, 44, 8944},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Left half red, right half blue: sampling must keep the halves where they were.
    FixtureFrame frame = solid_frame(c.width, c.height, 0);
    for (int y = 0; y < c.height; ++y) {
      for (int x = c.width / 2; x < c.width; ++x) frame.indices[y * c.width + x] = 1;
    }
    const auto output = shrink_ok(testing::write_gif({c.width, c.height, {kRed, kBlue}, {frame}}));
    const ReadGif gif(output);
    ASSERT_NO_FATAL_FAILURE(expect_output_shape(gif, c.expected_width, c.expected_height));
    ASSERT_EQ(gif.frame_count(), 1);
    const int y = c.expected_height / 2;
    EXPECT_EQ(gif.pixel(0, c.expected_width / 4, y), kRed);
    EXPECT_EQ(gif.pixel(0, c.expected_width * 3 / 4, y), kBlue);
  }
}

TEST(CompressGif, CompositesFramesAsAViewerShowsThem) {
  const Rgb grey{9, 9, 9};
  FixtureGif fixture{8, 8, {kRed, kGreen, kBlue, kWhite, Rgb{1, 2, 3}}, {}};

  FixtureFrame background = solid_frame(8, 8, 0);
  fixture.frames.push_back(background);

  // A green square whose corner pixel is transparent, cleared to nothing after it shows.
  FixtureFrame square = solid_frame(4, 4, 1);
  square.left = square.top = 2;
  square.indices[0] = 4;
  square.transparent = 4;
  square.disposal = DISPOSE_BACKGROUND;
  fixture.frames.push_back(square);

  // A blue corner that is undone after it shows.
  FixtureFrame corner = solid_frame(2, 2, 2);
  corner.disposal = DISPOSE_PREVIOUS;
  fixture.frames.push_back(corner);

  // One pixel in its own colour table.
  FixtureFrame dot = solid_frame(1, 1, 0);
  dot.left = dot.top = 7;
  dot.palette = {grey};
  fixture.frames.push_back(dot);

  // Interlaced rows coloured by row % 4, where colour 0 (every fourth row) is transparent.
  FixtureFrame stripes = solid_frame(8, 8, 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) stripes.indices[y * 8 + x] = static_cast<std::uint8_t>(y % 4);
  }
  stripes.interlaced = true;
  stripes.transparent = 0;
  fixture.frames.push_back(stripes);

  const auto output = shrink_ok(testing::write_gif(fixture));
  const ReadGif gif(output);
  ASSERT_NO_FATAL_FAILURE(expect_output_shape(gif, 8, 8));
  ASSERT_EQ(gif.frame_count(), 5);

  struct Probe {
    int frame, x, y;
    std::optional<Rgb> colour;  // nothing: transparent
  };
  const Probe probes[] = {
      {0, 0, 0, kRed},         {0, 7, 7, kRed},         {1, 2, 2, kRed},   {1, 3, 3, kGreen},
      {1, 5, 5, kGreen},       {1, 6, 6, kRed},         {2, 0, 0, kBlue},  {2, 1, 1, kBlue},
      {2, 2, 2, std::nullopt}, {2, 3, 3, std::nullopt}, {2, 6, 6, kRed},   {3, 0, 0, kRed},
      {3, 1, 1, kRed},         {3, 3, 3, std::nullopt}, {3, 7, 7, grey},   {4, 3, 0, kRed},
      {4, 3, 4, std::nullopt}, {4, 3, 1, kGreen},       {4, 3, 2, kBlue},  {4, 3, 3, kWhite},
      {4, 3, 5, kGreen},       {4, 3, 6, kBlue},        {4, 7, 7, kWhite},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(gif.pixel(p.frame, p.x, p.y), p.colour)
        << "frame " << p.frame << " at " << p.x << "," << p.y;
  }
}

TEST(CompressGif, FramesOffTheCanvasOrBetweenSamplesChangeNothing) {
  // 800 x 800 shrinks to 400 x 400, which samples the odd columns and rows.
  FixtureGif fixture{800, 800, {kRed, kGreen, kBlue}, {solid_frame(800, 800, 0)}};
  const auto frame_at = [](int left, int top, int width, int height, std::uint8_t index) {
    FixtureFrame frame = solid_frame(width, height, index);
    frame.left = left;
    frame.top = top;
    return frame;
  };
  fixture.frames.push_back(frame_at(900, 10, 5, 5, 1));   // right of the canvas
  fixture.frames.push_back(frame_at(10, 1000, 5, 5, 1));  // below it
  fixture.frames.push_back(frame_at(900, 10, 0, 5, 1));   // no columns, off the canvas
  fixture.frames.push_back(frame_at(10, 10, 1, 1, 1));    // between the sampled pixels
  FixtureFrame blue = frame_at(20, 20, 2, 2, 2);          // covers sample (10, 10), then undone
  blue.disposal = DISPOSE_PREVIOUS;
  fixture.frames.push_back(blue);
  fixture.frames.push_back(frame_at(21, 21, 1, 1, 1));  // exactly on sample (10, 10)

  const auto output = shrink_ok(testing::write_gif(fixture));
  const ReadGif gif(output);
  ASSERT_NO_FATAL_FAILURE(expect_output_shape(gif, 400, 400));
  ASSERT_EQ(gif.frame_count(), 7);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(gif.pixel(i, 5, 5), kRed) << "frame " << i;
  EXPECT_EQ(gif.pixel(5, 10, 10), kBlue);
  EXPECT_EQ(gif.pixel(5, 11, 11), kRed);
  EXPECT_EQ(gif.pixel(6, 10, 10), kGreen);
  EXPECT_EQ(gif.pixel(6, 11, 11), kRed);
}

// Peak resident memory of a child process running `work`, in bytes.
long peak_memory_of(const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return usage.ru_maxrss * 1024L;
}

TEST(CompressGif, MemoryFollowsTheOutputNotTheCanvas) {
  // A 400 x 31250 canvas (50,000,000 bytes as RGBA) of one-pixel frames: each written frame is
  // a canvas-sized picture unless it shrinks.
  const auto input = testing::tall_canvas_gif(64);
  ASSERT_LT(input.size(), 2000u);
  const long peak = peak_memory_of([&] {
    const auto output = compress_gif(input);
    if (!output) _exit(1);
  });
  EXPECT_LT(peak, 400L * 1024 * 1024);  // several GB when every kept frame is canvas-sized

  const auto output = shrink_ok(input);
  const ReadGif gif(output);
  ASSERT_NO_FATAL_FAILURE(expect_output_shape(gif, 71, 5590));
  EXPECT_EQ(gif.frame_count(), 47);
}

// Colour i of a spread of n distinct colours.
Rgb spread_colour(int i) {
  return Rgb{static_cast<std::uint8_t>(i * 37 % 256), static_cast<std::uint8_t>(i * 11 % 256),
             static_cast<std::uint8_t>((i * 53 + i / 256 * 128) % 256)};
}

TEST(CompressGif, PalettesAreExactUpTo256ColoursAndCloseBeyond) {
  struct Case {
    const char* name;
    int colours;       // distinct colours in the last composited frame
    bool transparent;  // one pixel left transparent
    int tolerance;     // largest difference of a channel
  };
  const Case cases[] = {
      {"256 colours", 256, false, 0},
      {"255 colours and transparency", 255, true, 0},
      {"512 colours", 512, false, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two frames of up to 256 colours each stack into one picture of c.colours colours.
    const int width = 32, height = (c.colours + (c.transparent ? 1 : 0) + width - 1) / width;
    FixtureGif fixture{width, height, {}, {}};
    std::vector<Rgb> expected(static_cast<std::size_t>(width) * height);
    for (int part = 0; part * 256 < c.colours + (c.transparent ? 1 : 0); ++part) {
      const int first = part * 256;
      const int rows = std::min(8, height - part * 8);
      FixtureFrame frame = solid_frame(width, rows, 0);
      frame.top = part * 8;
      for (int k = 0; k < width * rows; ++k) {
        const int i = first + k;
        if (i >= c.colours) {
          frame.indices[k] = 255;
          frame.transparent = 255;
          continue;
        }
        frame.palette.resize(std::max<std::size_t>(frame.palette.size(), k + 1));
        frame.palette[k] = spread_colour(i);
        frame.indices[k] = static_cast<std::uint8_t>(k);
        expected[i] = spread_colour(i);
      }
      frame.palette.resize(256);
      fixture.frames.push_back(frame);
    }
    const auto output = shrink_ok(testing::write_gif(fixture));
    const ReadGif gif(output);
    ASSERT_NO_FATAL_FAILURE(expect_output_shape(gif, width, height));
    const int last = gif.frame_count() - 1;
    EXPECT_LE(gif.frame(last).ImageDesc.ColorMap->ColorCount, 256);
    for (int i = 0; i < width * height; ++i) {
      const auto pixel = gif.pixel(last, i % width, i / width);
      if (i >= c.colours) {
        EXPECT_EQ(pixel, std::nullopt) << "pixel " << i;
        continue;
      }
      ASSERT_TRUE(pixel.has_value()) << "pixel " << i;
      const int difference =
          std::max({std::abs(pixel->r - expected[i].r), std::abs(pixel->g - expected[i].g),
                    std::abs(pixel->b - expected[i].b)});
      EXPECT_LE(difference, c.tolerance) << "pixel " << i;
    }
  }
}

TEST(CompressGif, KeepsEveryPixelOfLargeNoisyPictures) {
  // Noise fills the string table again and again, so the codes widen and the table is cleared
  // many times within one frame.
  struct Case {
    int width, height, colours;
  };
  const Case cases[] = {{397, 211, 256}, {300, 7, 2}, {64, 64, 5}, {1, 1, 1}};
  std::uint32_t seed = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    FixtureGif fixture{c.width, c.height, {}, {solid_frame(c.width, c.height, 0)}};
    for (int i = 0; i < c.colours; ++i) fixture.palette.push_back(spread_colour(i));
    for (auto& index : fixture.frames[0].indices) {
      seed = seed * 1664525u + 1013904223u;
      index = static_cast<std::uint8_t>((seed >> 16) % c.colours);
    }
    const auto output = shrink_ok(testing::write_gif(fixture));
    const ReadGif gif(output);
    ASSERT_NO_FATAL_FAILURE(expect_output_shape(gif, c.width, c.height));
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const auto expected = fixture.palette[fixture.frames[0].indices[y * c.width + x]];
        if (gif.pixel(0, x, y) != expected) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(CompressGif, AnswersTheCodecsErrorTexts) {
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  std::vector<std::uint8_t> cut =
      testing::write_gif({16, 16, {kRed, kBlue}, {solid_frame(16, 16, 1)}});
  cut.resize(cut.size() - 6);  // inside the picture data
  // 401 x 0 with one 1 x 1 frame: 43 bytes.
  const std::vector<std::uint8_t> zero_high = {
      'G',  'I',  'F',  '8',  '9',  'a',  0x91, 0x01, 0x00, 0x00, 0xf0, 0x00, 0x00, 0xff, 0x00,
      0x00, 0x00, 0x00, 0xff, 0x21, 0xf9, 0x04, 0x04, 0x07, 0x00, 0xff, 0x00, 0x2c, 0x00, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> input;
    std::string error;
  };
  const Case cases[] = {
      {"PNG", png, GifErrorString(D_GIF_ERR_NOT_GIF_FILE)},
      {"nothing", {}, GifErrorString(D_GIF_ERR_READ_FAILED)},
      {"no frames", testing::write_gif({16, 16, {kRed, kBlue}, {}}), "Brak klatek w GIFie"},
      {"canvas over the memory limit", testing::write_gif({4000, 4000, {kRed, kBlue}, {}}),
       "GIF frame exceeds the decoder's memory limit"},
      {"cut inside a frame", cut, GifErrorString(D_GIF_ERR_READ_FAILED)},
      {"canvas without rows", zero_high, "GIF canvas has no pixels"},
      {"canvas without columns", testing::write_gif({0, 5, {kRed, kBlue}, {solid_frame(1, 1, 0)}}),
       "GIF canvas has no pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = compress_gif(c.input);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
}

// The command as the interface calls it: its bytes come as a list of numbers or raw (the bridge's
// binary path), its answer goes back raw, and the work is done off the calling thread, which is
// the window's event loop.
TEST(CompressGifCommand, RunsOffTheCallingThreadWithBytesInEitherForm) {
  const std::vector<std::uint8_t> input =
      testing::write_gif({500, 100, {kRed, kBlue}, {solid_frame(500, 100, 1)}});
  const std::vector<std::uint8_t> expected = shrink_ok(input);
  HostState host;
  const nlohmann::json forms[] = {nlohmann::json(input), nlohmann::json::binary(input)};
  for (const auto& bytes : forms) {
    SCOPED_TRACE(bytes.is_binary() ? "raw" : "list");
    std::promise<std::pair<CommandAnswer, std::thread::id>> answered;
    auto answer = answered.get_future();
    Invocation call{"compress_gif", nlohmann::json{{"bytes", bytes}}, nullptr,
                    [&answered](CommandAnswer a) {
                      answered.set_value({std::move(a), std::this_thread::get_id()});
                    }};
    ASSERT_TRUE(handle_invoke(host, std::move(call)));
    const auto [got, thread] = answer.get();
    EXPECT_NE(thread, std::this_thread::get_id()) << "shrunk on the calling thread";
    ASSERT_TRUE(got.ok) << got.value.dump();
    ASSERT_TRUE(got.value.is_binary());
    EXPECT_EQ(static_cast<const std::vector<std::uint8_t>&>(got.value.get_binary()), expected);
  }
}

}  // namespace
}  // namespace kolvane
