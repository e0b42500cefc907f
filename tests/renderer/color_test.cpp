/*
 * Pins the colours the renderer works with to exact bytes. A colour is looked up or resolved from
 * a ColorSet as floats, turned into bytes by to_byte, and compared with values written out by hand
 * or computed from the cube and grey formulas. Because to_byte truncates, a small change in a
 * float constant or in the order of arithmetic can move a byte by one and fail here.
 */
#include "renderer/color.hpp"

#include <gtest/gtest.h>

namespace velmo::renderer {
namespace {

// The channels are int so that they print as numbers, since a uint8_t would be streamed as a
// character. Alpha is left out and checked separately where it matters.
struct Bytes {
  int r, g, b;
  bool operator==(const Bytes&) const = default;
};
// GoogleTest picks up this operator to print both colours when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Bytes& c) { return os << c.r << ", " << c.g << ", " << c.b; }
Bytes bytes_of(const Rgba& c) { return {to_byte(c.r), to_byte(c.g), to_byte(c.b)}; }

// 0.5 * 255 is 127.5 and must give 127, where rounding would give 128. Values outside 0 to 1 stop
// at 0 or 255 instead of wrapping.
TEST(ColorRule, TruncatesAndClamps) {
  EXPECT_EQ(to_byte(0.5f), 127);
  EXPECT_EQ(to_byte(0.8f), 204);
  EXPECT_EQ(to_byte(1.0f), 255);
  EXPECT_EQ(to_byte(2.0f), 255);
  EXPECT_EQ(to_byte(-1.0f), 0);
  EXPECT_EQ(to_byte(0.0f), 0);
}

TEST(ColorSet, PaletteBytes) {
  const Bytes want[16] = {{0, 0, 0},     {204, 0, 0},   {0, 204, 0},     {204, 204, 0},
                          {0, 0, 204},   {204, 0, 204}, {0, 204, 204},   {191, 191, 191},
                          {127, 127, 127}, {255, 0, 0}, {0, 255, 0},     {255, 255, 0},
                          {76, 76, 255}, {255, 0, 255}, {0, 255, 255},   {255, 255, 255}};
  const ColorSet colors;
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(::testing::Message() << "palette " << i);
    EXPECT_EQ(bytes_of(colors.palette[i]), want[i]);
    EXPECT_EQ(colors.palette[i].a, 1.0f);
    // The first 16 colours can be reached directly, by index and by name, and the three ways must
    // agree.
    EXPECT_EQ(bytes_of(indexed_color(colors, static_cast<std::uint8_t>(i))), want[i]);
    EXPECT_EQ(bytes_of(resolve(colors, grid::Color::named(static_cast<grid::NamedColor>(i)))), want[i]);
  }
  // Truncation shows here too: 0.9 * 255 is 229.5 and gives 229.
  EXPECT_EQ(bytes_of(colors.default_foreground), (Bytes{229, 229, 229}));
  EXPECT_EQ(bytes_of(colors.default_background), (Bytes{25, 25, 30}));
  EXPECT_EQ(bytes_of(colors.cursor_color), (Bytes{0, 255, 127}));
  EXPECT_EQ(bytes_of(colors.selection_color), (Bytes{102, 153, 229}));
}

TEST(ColorSet, CubeAndGreyRamp) {
  struct Row {
    int index;
    Bytes bytes;
  };
  // Index 110 is 94 places into the cube: 94 / 36 is 2, (94 / 6) % 6 is 3 and 94 % 6 is 4, which
  // selects the levels 135, 175 and 215.
  const Row rows[] = {
      {.index = 16, .bytes = {0, 0, 0}},       {.index = 17, .bytes = {0, 0, 95}},
      {.index = 21, .bytes = {0, 0, 255}},     {.index = 22, .bytes = {0, 95, 0}},
      {.index = 52, .bytes = {95, 0, 0}},      {.index = 110, .bytes = {135, 175, 215}},
      {.index = 196, .bytes = {255, 0, 0}},    {.index = 231, .bytes = {255, 255, 255}},
      {.index = 232, .bytes = {8, 8, 8}},      {.index = 233, .bytes = {18, 18, 18}},
      {.index = 244, .bytes = {128, 128, 128}}, {.index = 255, .bytes = {238, 238, 238}},
  };
  const ColorSet colors;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "index " << row.index);
    const Rgba c = resolve(colors, grid::Color::indexed(static_cast<std::uint8_t>(row.index)));
    EXPECT_EQ(bytes_of(c), row.bytes);
    EXPECT_EQ(c.a, 1.0f);
  }
  // Every cube level and grey step survives the colour rule unchanged.
  const int levels[6] = {0, 95, 135, 175, 215, 255};
  // A level divided by 255 and multiplied back could land just under the whole number and be cut
  // to one less, so all 216 entries are checked.
  for (int n = 0; n < 216; ++n) {
    const Bytes want{levels[n / 36], levels[(n / 6) % 6], levels[n % 6]};
    EXPECT_EQ(bytes_of(indexed_color(colors, static_cast<std::uint8_t>(16 + n))), want) << 16 + n;
  }
  for (int i = 232; i < 256; ++i) {
    const int v = 8 + 10 * (i - 232);
    EXPECT_EQ(bytes_of(indexed_color(colors, static_cast<std::uint8_t>(i))), (Bytes{v, v, v})) << i;
  }
}

// Green runs against red and blue, so each channel takes all 256 values. As v never equals 255 -
// v, swapping red and green would show at every step.
TEST(ColorSet, TrueColourRoundTripsEveryByte) {
  const ColorSet colors;
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<std::uint8_t>(v);
    EXPECT_EQ(bytes_of(resolve(colors, grid::Color::rgb(b, static_cast<std::uint8_t>(255 - v), b))),
              (Bytes{v, 255 - v, v}));
  }
}

TEST(ColorSet, NamedColours) {
  using grid::NamedColor;
  const ColorSet colors;
  struct Row {
    NamedColor name;
    Bytes bytes;
  };
  // Dim names have no darker shade of their own: dim_red resolves to the default foreground, as
  // bright_foreground does.
  const Row rows[] = {
      {.name = NamedColor::foreground, .bytes = {229, 229, 229}},
      {.name = NamedColor::background, .bytes = {25, 25, 30}},
      {.name = NamedColor::cursor, .bytes = {0, 255, 127}},
      {.name = NamedColor::dim_red, .bytes = {229, 229, 229}},
      {.name = NamedColor::dim_white, .bytes = {229, 229, 229}},
      {.name = NamedColor::bright_foreground, .bytes = {229, 229, 229}},
      {.name = NamedColor::dim_foreground, .bytes = {229, 229, 229}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "named " << static_cast<int>(row.name));
    EXPECT_EQ(bytes_of(resolve(colors, grid::Color::named(row.name))), row.bytes);
  }
}

}  // namespace
}  // namespace velmo::renderer
