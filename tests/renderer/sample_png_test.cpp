// Renders a sample screen to a PNG under the build directory, for a person
// to look at: colours, bold, underline, box drawing, CJK, a cursor.
#include "renderer/renderer.hpp"
#include "support/memory_grid.hpp"
#include "support/png_writer.hpp"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace velmo::renderer {
namespace {

using grid::Color;
using grid::NamedColor;
using test::write_png;

test::MemoryGrid sample_screen() {
  test::MemoryGrid grid(48, 12);
  grid.write(0, 0, U"\u256D\u2500 velmo \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256E");
  for (int line = 1; line < 10; ++line) {
    grid.write(line, 0, U"\u2502");
    grid.write(line, 47, U"\u2502");
  }
  grid.write(10, 0, U"\u2570\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256F");
  grid.write(1, 2, U"user@host", Color::named(NamedColor::bright_green), Color::default_background(), grid::kBold);
  grid.write(1, 11, U":");
  grid.write(1, 12, U"~/src", Color::named(NamedColor::bright_blue), Color::default_background(), grid::kBold);
  grid.write(1, 17, U"$ ls -l --color");
  for (int i = 0; i < 16; ++i) {
    grid.write(2, 2 + i * 2, U"  ", Color::default_foreground(), Color::indexed(static_cast<std::uint8_t>(i)));
  }
  // Steps of five take 43 samples from palette index 16 to 16 + 42 * 5 = 226, which still fits the
  // eight-bit index. They end at column 44, short of the border at 47.
  for (int i = 0; i < 43; ++i) {
    grid.write(3, 2 + i, U" ", Color::default_foreground(), Color::indexed(static_cast<std::uint8_t>(16 + i * 5)));
  }
  grid.write(4, 2, U"underlined", Color::named(NamedColor::yellow), Color::default_background(), grid::kUnderline);
  grid.write(4, 13, U"struck", Color::named(NamedColor::red), Color::default_background(), grid::kStrikeout);
  grid.write(4, 20, U"inverse", Color::default_foreground(), Color::default_background(), grid::kInverse);
  grid.write(4, 28, U"true colour", Color::rgb(255, 128, 0), Color::rgb(30, 0, 60));
  const char32_t* cjk = U"\u4E2D\u6587";
  // A wide character takes two cells, its own and a spacer to the right, hence the step of two:
  // columns 2 and 3, then 4 and 5.
  for (int i = 0; i < 2; ++i) {
    grid.at(5, 2 + i * 2) = grid::Cell::make(cjk[i], Color::default_foreground(), Color::default_background(), grid::kWide);
    grid.at(5, 3 + i * 2) = grid::Cell::make(U' ', Color::default_foreground(), Color::default_background(), grid::kWideSpacer);
  }
  grid.write(5, 7, U"\u250C\u2500\u252C\u2500\u2510 \u2588\u2593\u2592\u2591 \u2190\u2191\u2192\u2193 \u27F6 \u00E9\u00FC\u00DF");
  grid.write(6, 7, U"\u2514\u2500\u2534\u2500\u2518");
  grid.write(7, 2, U"selected text here");
  // The text starts at column 2, so columns 11 and 19 are the first letter of "text" and the last
  // of "here".
  grid.set_selection(grid::SelectionRange{.start = {7, 11}, .end = {7, 19}});
  grid.write(8, 2, U"$ ");
  grid.set_cursor(8, 4);
  return grid;
}

TEST(SamplePng, RendersASampleScreen) {
  auto r = Renderer::create(48, 12, 16.0f);
  ASSERT_TRUE(r.has_value());
  const auto grid = sample_screen();
  r->render(grid, kBlock, true);
  const std::string path = std::string(VELMO_TEST_OUTPUT_DIR) + "/sample_screen.png";
  // Without this, a picture left by an earlier run could be read back as if it had just been
  // written.
  std::filesystem::remove(path);
  const auto written = write_png(path, r->pixels(), r->pixel_width(), r->pixel_height());
  ASSERT_TRUE(written.has_value()) << written.error();

  // Read it back: same size, same pixels.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
  // Reading the header set the file's own format; asking for RGBA makes libpng deliver four bytes
  // a pixel, to match the renderer's buffer. PNG_IMAGE_SIZE depends on the format, so this must
  // come before the buffer is sized.
  image.format = PNG_FORMAT_RGBA;
  EXPECT_EQ(image.width, r->pixel_width());
  EXPECT_EQ(image.height, r->pixel_height());
  std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr), 0) << image.message;
  EXPECT_TRUE(std::equal(back.begin(), back.end(), r->pixels().begin(), r->pixels().end()));
}

// 10x11 pixels need 440 bytes and the buffer has 400; the refusal comes back as a value with its
// message.
TEST(SamplePng, RejectsABufferOfTheWrongSize) {
  const std::vector<std::uint8_t> pixels(10 * 10 * 4);
  const auto written = write_png(std::string(VELMO_TEST_OUTPUT_DIR) + "/never.png", pixels, 10, 11);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "pixel buffer of 400 bytes does not hold 10x11 RGBA pixels");
}

// The 64 bytes are right for 4x4, so the size cannot be what fails, only the missing directory.
// Just the start of the message is compared, leaving the reason after it open.
TEST(SamplePng, ReportsAnUnwritablePath) {
  const std::vector<std::uint8_t> pixels(4 * 4 * 4, 255);
  const auto written = write_png("/nonexistent-dir/x.png", pixels, 4, 4);
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("cannot write /nonexistent-dir/x.png: ")) << written.error();
}

}  // namespace
}  // namespace velmo::renderer
