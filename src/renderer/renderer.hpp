#pragma once
// Paints an emulator's view into an RGBA pixel buffer.
//
// Pixel buffer: tightly packed RGBA8, pixel_width * pixel_height * 4 bytes,
// row 0 at the top, no padding between rows; after every render each alpha
// byte is 255. The bytes of pixel (x, y) start at (y * pixel_width + x) * 4.

#include "glyph_cache/glyph_cache.hpp"
#include "grid/screen_view.hpp"
#include "renderer/band_writer.hpp"
#include "renderer/cell_image_cache.hpp"
#include "renderer/color.hpp"
#include "renderer/scratch_list.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace velmo::renderer {

enum CursorShape : std::uint8_t { kBlock = 0, kUnderline = 1, kBar = 2 };

class Renderer {
 public:
  // Fails with "Failed to load font: {}".
  static std::expected<Renderer, std::string> create(std::int32_t cols, std::int32_t rows, float font_size);

  // Repaints the whole picture from `view`; sets dirty.
  void render(const grid::ScreenView& view, std::uint8_t cursor_style, bool cursor_visible);

  // Applies the pixel-size rule for a new size in cells and replaces the
  // pixel buffer by a zero-filled one; sets dirty.
  void resize(std::uint32_t cols, std::uint32_t rows);

  std::uint32_t cell_width() const { return glyph_cache_.cell_width(); }
  std::uint32_t cell_height() const { return glyph_cache_.cell_height(); }
  std::uint32_t pixel_width() const { return pixel_width_; }
  std::uint32_t pixel_height() const { return pixel_height_; }
  std::span<const std::uint8_t> pixels() const { return pixels_; }

  bool dirty() const { return dirty_; }
  // Returns the dirty flag and clears it.
  bool take_dirty() {
    const bool was = dirty_;
    dirty_ = false;
    return was;
  }

  const ColorSet& colors() const { return colors_; }
  // Distance from a cell's top to the text baseline, from the font size.
  std::int32_t baseline() const { return baseline_; }
  const glyph_cache::GlyphCache& glyph_cache() const { return glyph_cache_; }

  Renderer(Renderer&&) noexcept;
  Renderer& operator=(Renderer&&) noexcept;
  ~Renderer();

 private:
  // A cell's colours and what it draws, resolved once per frame.
  struct CellPlan {
    Pixel fg = 0;
    Pixel bg = 0;
    std::uint32_t glyph = 0;  // character | bold << 21 | italic << 22
    bool bg_fill = false;     // background differs from default_background
    bool draws = false;       // not a control character or space
    std::uint8_t deco = 0;    // kUnderlineRow | kStrikeoutRow
  };
  // A cell painted by the exact path, in painting order.
  struct ExactCell {
    std::int32_t row;
    std::int32_t column;
    CellPlan plan;
  };
  struct RowEnds {
    std::uint32_t runs;
    std::uint32_t exact;
  };
  struct RowOutput {
    ScratchList<BandRun>& runs;
    ScratchList<const Pixel*>& sources;
    std::vector<ExactCell>& exact;
  };
  // What a screen position drew last time, for a cell drawn by a fill or an
  // image: valid again for the same cell record and selection state while
  // the image cache's epoch is unchanged (no image has been evicted).
  struct PositionMemo {
    grid::Cell cell;
    Pixel px;                   // the fill colour when image is null
    std::uint64_t tag = 0;      // epoch << 1 | selected; 0 for none
    const CellImage* image = nullptr;
    const Pixel* pixels = nullptr;  // image->pixels, kept here to spare a load
  };
  static constexpr std::uint8_t kUnderlineRow = 1;
  static constexpr std::uint8_t kStrikeoutRow = 2;

  explicit Renderer(glyph_cache::GlyphCache glyph_cache);

  // A cell colour resolved: its pixel, and whether it equals default_background.
  struct Resolved {
    Pixel px;
    bool is_default_background;
  };
  struct MemoEntry {
    CellImageKey key;
    const CellImage* image;
    std::uint64_t frame;
  };
  static constexpr std::size_t kMemoSize = 1024;

  Resolved resolve_fast(grid::Color color) const;
  Resolved resolved(const Rgba& c) const { return {to_pixel(c), c == colors_.default_background}; }
  const CellImage* find_image(const CellImageKey& key);
  CellPlan plan_cell(const grid::Cell& cell, bool selected) const;
  void render_planned(const grid::ScreenView& view);
  void plan_row(std::int64_t row, std::span<const grid::Cell> cells, std::int32_t line,
                const std::optional<grid::SelectionRange>& selection, bool rebuild, RowOutput out);
  void plan_outside(std::int64_t row, std::int64_t first_column, std::int64_t columns,
                    std::span<const grid::Cell> cells,
                    std::int32_t line, const std::optional<grid::SelectionRange>& selection);
  bool taint(std::int64_t gx, std::int64_t gy, std::uint32_t width, std::uint32_t height);
  void write_row(std::int64_t row, std::span<const BandRun> runs, const Pixel* const* sources);
  void render_exact(const grid::ScreenView& view);
  void paint_cell_exact(const CellPlan& plan, std::int64_t row, std::int64_t column);
  void fill_rect(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1, Pixel px);
  void blend_glyph(const glyph_cache::Glyph& glyph, std::int64_t gx, std::int64_t gy, Pixel fg);
  void draw_cursor(const grid::ScreenView& view, std::uint8_t cursor_style);

  glyph_cache::GlyphCache glyph_cache_;
  std::vector<std::uint8_t> pixels_;
  ColorSet colors_;
  std::uint32_t pixel_width_ = 0;
  std::uint32_t pixel_height_ = 0;
  bool dirty_ = true;
  std::int32_t baseline_ = 0;

  // Colours resolved ahead, by cell colour kind and value.
  std::array<Resolved, 256> named_{};
  std::array<Resolved, 256> indexed_{};
  Resolved selection_{};
  CellImageCache images_;
  // Images already looked up in this frame, by a cheap hash of the key.
  std::vector<MemoEntry> memo_;
  // Frame scratch, kept between frames so that a frame allocates nothing.
  std::uint64_t frame_ = 0;
  std::int64_t visible_columns_ = 0;
  std::int64_t visible_rows_ = 0;
  std::vector<std::uint8_t> tainted_;      // per visible cell: foreign ink lands on it
  std::vector<std::uint8_t> row_tainted_;  // per visible row
  ScratchList<BandRun> runs_;
  ScratchList<const Pixel*> sources_;
  std::vector<ExactCell> exact_;
  std::vector<RowEnds> row_ends_;
  std::vector<ExactCell> outside_;  // cells beyond the picture that spill into it
  std::vector<ExactCell> order_;    // every exact cell, in painting order
  ScratchList<BandRun> rebuilt_runs_;
  ScratchList<const Pixel*> rebuilt_sources_;
  std::vector<PositionMemo> positions_;  // per visible cell, row by row
  bool avx2_ = false;
};

}  // namespace velmo::renderer
