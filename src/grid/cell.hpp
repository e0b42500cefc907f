#pragma once
// The compact cell record shared by the emulator's screen and history and
// read by the renderer: 12 bytes per cell.

#include <cstdint>

namespace velmo::grid {

// Named colours, in the emulator's terms.
enum class NamedColor : std::uint8_t {
  black = 0, red, green, yellow, blue, magenta, cyan, white,
  bright_black, bright_red, bright_green, bright_yellow,
  bright_blue, bright_magenta, bright_cyan, bright_white,  // 15
  foreground = 16,
  background,
  cursor,
  dim_black, dim_red, dim_green, dim_yellow, dim_blue, dim_magenta, dim_cyan, dim_white,
  bright_foreground,
  dim_foreground,
};

// A cell colour: named, indexed 0-255 or true colour.
struct Color {
  enum class Kind : std::uint8_t { named, indexed, rgb };
  Kind kind = Kind::named;
  std::uint8_t v0 = 0;  // named: NamedColor; indexed: the index; rgb: red
  std::uint8_t v1 = 0;  // rgb: green
  std::uint8_t v2 = 0;  // rgb: blue

  static constexpr Color named(NamedColor n) { return {Kind::named, static_cast<std::uint8_t>(n), 0, 0}; }
  static constexpr Color indexed(std::uint8_t i) { return {Kind::indexed, i, 0, 0}; }
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {Kind::rgb, r, g, b}; }
  static constexpr Color default_foreground() { return named(NamedColor::foreground); }
  static constexpr Color default_background() { return named(NamedColor::background); }

  constexpr NamedColor name() const { return static_cast<NamedColor>(v0); }
  friend constexpr bool operator==(const Color&, const Color&) = default;
};
static_assert(sizeof(Color) == 4);

// Cell flags, kept in the top 11 bits of the character word.
enum CellFlag : std::uint32_t {
  kInverse = 1u << 0,
  kBold = 1u << 1,
  kItalic = 1u << 2,
  kUnderline = 1u << 3,       // single underline: the only style the renderer draws
  kStrikeout = 1u << 4,
  kDim = 1u << 5,
  kHidden = 1u << 6,
  kWide = 1u << 7,            // first cell of a double-width character
  kWideSpacer = 1u << 8,      // the cell after a wide character (holds a space)
  kDoubleUnderline = 1u << 9, // other underline styles: stored, not drawn
  kCurlyUnderline = 1u << 10,
};

struct Cell {
  static constexpr std::uint32_t kCharBits = 21;
  static constexpr std::uint32_t kCharMask = (1u << kCharBits) - 1;

  std::uint32_t word = U' ';  // low 21 bits: Unicode scalar value; high 11: CellFlag bits
  Color fg = Color::default_foreground();
  Color bg = Color::default_background();

  constexpr char32_t ch() const { return static_cast<char32_t>(word & kCharMask); }
  constexpr std::uint32_t flags() const { return word >> kCharBits; }
  constexpr bool has(CellFlag f) const { return (flags() & f) != 0; }
  constexpr void set_ch(char32_t c) { word = (word & ~kCharMask) | (static_cast<std::uint32_t>(c) & kCharMask); }
  constexpr void set_flags(std::uint32_t f) { word = (word & kCharMask) | (f << kCharBits); }

  static constexpr Cell make(char32_t c, Color fg = Color::default_foreground(),
                             Color bg = Color::default_background(), std::uint32_t flags = 0) {
    Cell cell;
    cell.word = (static_cast<std::uint32_t>(c) & kCharMask) | (flags << kCharBits);
    cell.fg = fg;
    cell.bg = bg;
    return cell;
  }
  // A blank cell: a space in default colours, no flags.
  static constexpr Cell blank() { return Cell{}; }

  friend constexpr bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 12);

}  // namespace velmo::grid
