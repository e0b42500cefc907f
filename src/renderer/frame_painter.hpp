#pragma once
// Paints a frame with the same bytes as the rules give when every cell is
// painted in order, at a fraction of the cost:
//
// 1. Plan: each cell position gets its colours, and its own painting (the
//    background, the glyph's ink inside the cell, the decoration rows) as a
//    fill or a pre-blended image. Where the cell record and selection state
//    are those of the last frame, or of a cell seen elsewhere, the outcome
//    found then is taken as it is. Ink that a glyph spills onto other cells
//    is noted on them. A row whose cells, and whose neighbour rows' cells,
//    are those of the last frame takes the last frame's plan of it whole,
//    once the ink it receives has turned out the same.
// 2. A cell that receives its neighbours' ink gets a composite picture of
//    all of it, once the rows around it stay as they were.
// 3. Band writer: every pixel row of the picture, left to right, from those
//    fills and pictures; a cell that shows the same look as in the last
//    frame, where nothing else landed then, keeps the pixels it has.
// 4. In painting order, the exact cells: spilled ink that no composite
//    holds, and the own painting of cells that have no picture or that lie
//    under such ink of a cell painted before them. Ink onto a cell painted
//    later is covered there when that cell fills its background, and
//    otherwise lies under that cell's glyph: such a cell is painted in this
//    step, after the ink. Ink onto a cell painted before lies on top.
// 5. The cursor.

#include "glyph_cache/glyph_cache.hpp"
#include "grid/screen_view.hpp"
#include "renderer/band_writer.hpp"
#include "renderer/canvas.hpp"
#include "renderer/cell_keys.hpp"
#include "renderer/cell_image_cache.hpp"
#include "renderer/color.hpp"
#include "renderer/composite_key.hpp"
#include "renderer/cursor_shape.hpp"
#include "renderer/frame_plan.hpp"
#include "renderer/run_builder.hpp"
#include "renderer/scratch_list.hpp"
#include "renderer/solid_images.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmo::renderer {

class FramePainter {
 public:
  FramePainter(const ColorSet& colors, std::uint32_t cell_width, std::uint32_t cell_height, std::int32_t baseline);

  // Clears the picture and paints every cell of `view` into it, then the
  // cursor when it is visible.
  void paint(const grid::ScreenView& view, glyph_cache::GlyphCache& glyphs, const Canvas& canvas,
             CursorShape cursor, bool cursor_visible);
  // The picture was replaced: nothing of the last frame's pixels is left.
  void forget_picture() { picture_kept_ = false; }

 private:
  struct Resolved {
    Pixel px;
    bool is_default_background;
  };
  static constexpr std::size_t kMemoSize = 1024;
  static constexpr std::size_t kOutcomes = 4096;
  // A cell that stays this many frames gets an image of its own, so that
  // its row may be taken whole; before that the picture's pixels serve.
  static constexpr std::uint8_t kSettleAfter = 8;

  // Cells (frame_cells.cpp).
  Resolved resolve_fast(grid::Color color) const;
  Resolved resolved(const Rgba& c) const { return {to_pixel(c), c == colors_.default_background}; }
  CellPlan plan_cell(const grid::Cell& cell, bool selected) const;
  const CellImage* find_image(const CellImageKey& key);
  const CellImage* make_image(const CellImageKey& key, const glyph_cache::Glyph& glyph);
  void plan_position(PositionMemo& m, const grid::Cell& cell, bool selected, bool partial);
  void settle_position(PositionMemo& m, const Pixel* painted);
  static std::size_t outcome_slot(const grid::Cell& cell, bool selected);
  void fetch_row(const PositionMemo* memo, std::span<const grid::Cell> cells) const;
  void plan_row(std::int64_t row, std::span<const grid::Cell> cells, std::int32_t line,
                const std::optional<grid::SelectionRange>& selection);
  void plan_outside(std::int64_t row, std::int64_t first_column, std::int64_t columns,
                    std::span<const grid::Cell> cells, std::int32_t line,
                    const std::optional<grid::SelectionRange>& selection);
  bool mark_spill(std::int64_t row, std::int64_t column, const GlyphShape& shape, std::uint64_t ink, bool from_grid);

  // Rows (frame_rows.cpp).
  void emit_cell(RunBuilder& out, const PositionMemo& m, const TileMarks& marks, std::int64_t row,
                 std::int64_t column, bool row_inside, std::uint8_t& wants);
  void emit_row(std::int64_t row);
  const CellImage* unkept_image(const PositionMemo& m, std::int64_t tile);
  const CellImage* composite_for(std::int64_t row, std::int64_t column, std::uint8_t neighbours);
  void paint_composite(CellImage& image, const CompositeKey& key, const CellPlan* own);
  bool composable_row(std::int64_t row) const;
  void write_row(std::int64_t row, const RowSpan& span);
  std::span<const BandRun> changed_runs(std::int64_t row, std::span<const BandRun> runs);

  // Rows taken from the last frame (frame_reuse.cpp).
  void note_row(std::int64_t row, std::span<const grid::Cell> cells, bool selected);
  void keep_rows();
  std::uint64_t row_hash(std::int64_t row, bool last);
  std::uint64_t triple_hash(std::int64_t row, bool last);
  void index_last_rows();
  bool same_as_last(std::int64_t row, std::int64_t last_row) const;
  bool stays(std::int64_t row) const;
  std::int64_t source_row(std::int64_t row);
  bool take_last_row(std::int64_t row, std::int64_t from);

  // The last pass (frame_exact.cpp).
  bool spill_lands(const ExactCell& e) const;
  void paint_exact(const ExactCell& e);
  void blend_part(const glyph_cache::Glyph& glyph, std::int64_t gx, std::int64_t gy, std::int64_t x0,
                  std::int64_t x1, std::int64_t y0, std::int64_t y1, Pixel fg);

  // The fallback for pictures that the planned path does not take: every
  // cell in order, each pixel written as the rules say.
  void paint_in_order(const grid::ScreenView& view);
  void paint_cell_in_order(const CellPlan& plan, std::int64_t row, std::int64_t column);
  void paint_planned(const grid::ScreenView& view, bool kept);
  void draw_cursor(const grid::ScreenView& view, CursorShape cursor);

  ColorSet colors_;
  std::uint32_t cell_width_;
  std::uint32_t cell_height_;
  std::int32_t baseline_;
  bool avx2_;
  Pixel clear_;
  // Colours resolved ahead, by cell colour kind and value.
  std::array<Resolved, 256> named_{};
  std::array<Resolved, 256> indexed_{};
  std::array<float, 256> rgb_levels_{};        // true colour components v / 255
  std::array<std::uint8_t, 256> rgb_bytes_{};  // and their bytes by the colour rule
  Resolved selection_{};
  CellImageCache images_;
  CompositeCache composites_;
  SolidImages solids_;
  std::vector<MemoEntry> memo_;
  std::vector<PositionMemo> positions_;        // per visible cell, row by row
  std::vector<PositionMemo> outcomes_;         // by a hash of the cell record and selection state
  std::vector<CompositeMemo> composite_memo_;  // per visible cell
  // Pictures of cells whose keys have no image, for one frame at a time.
  std::vector<CellImage> unkept_;
  std::size_t unkept_used_ = 0;
  std::uint64_t unkept_serial_ = 0;
  std::vector<SourceRef> unkept_of_;  // per visible cell, the picture it took last

  // The frame being painted.
  glyph_cache::GlyphCache* glyphs_ = nullptr;
  Canvas canvas_{};
  std::uint64_t frame_ = 0;
  std::int64_t visible_columns_ = 0;
  std::int64_t visible_rows_ = 0;

  // Frame scratch, kept between frames so that a frame allocates nothing.
  std::vector<TileMarks> marks_;            // per visible cell
  std::vector<std::uint8_t> blank_;         // per visible cell: a blank in default colours, planned with its stretch
  std::vector<std::uint8_t> touched_rows_;  // per visible row: some cell receives a neighbour's ink
  std::vector<std::uint8_t> inked_rows_;    // per visible row: some cell receives ink of another
  std::vector<std::int32_t> source_rows_;   // per visible row: the last frame's row whose plan may stand, or -1
  std::vector<std::uint64_t> spill_ink_;    // per visible cell whose glyph spills: its glyph << 32 | foreground
  RowLists lists_;
  ScratchList<ExactCell> outside_;  // cells beyond the picture's grid whose ink reaches into it
  ScratchList<ExactCell> order_;    // every exact cell, in painting order
  std::vector<RowSpan> spans_;      // per visible row
  std::vector<std::uint8_t> wants_;  // per visible row: kWantsPicture | kWantsComposite | kHoldsUnkept

  // The last planned frame, for rows that do not change.
  RowLists last_lists_;
  std::vector<RowSpan> last_spans_;
  std::vector<TileMarks> last_marks_;
  std::vector<std::uint8_t> last_wants_;
  std::vector<std::uint8_t> last_inked_rows_;
  // Per row up to one below the picture: its visible cells as the view
  // shows them now, how many the line holds (~0 for a row that matches
  // none), a hash of them (0 until needed), and whether they are the last
  // frame's; then the same kept from the last frame.
  std::int64_t tracked_rows_ = 0;
  std::vector<std::span<const grid::Cell>> line_cells_;
  std::vector<std::uint32_t> line_length_;
  std::vector<std::uint64_t> line_hash_;
  std::vector<std::uint8_t> same_place_;
  std::int64_t kept_rows_ = 0;
  std::vector<grid::Cell> kept_cells_;
  std::vector<std::uint32_t> kept_length_;
  std::vector<std::uint64_t> kept_hash_;
  struct Triple {
    std::uint64_t key = 0;
    std::int32_t row = -1;
  };
  std::vector<Triple> triples_;  // the last frame's rows by their hashes with their neighbours
  bool triples_ready_ = false;

  // Per visible cell: its pixels are its own painting alone (no foreign ink,
  // no cursor), so that they can become its image in the next frame.
  std::vector<std::uint8_t> pure_;
  // Per visible cell: the look the band writer gave it in the last frame (a
  // fill is a look without glyph), and whether its pixels were that alone at
  // the frame's end; a cell that gets the same look again keeps its pixels
  // unwritten.
  std::vector<Look> written_;
  std::vector<std::uint8_t> settled_;
  // Per visible cell: frames in a row it has shown the same cell record.
  std::vector<std::uint8_t> stayed_;
  // The band source of a cell whose pixels the picture holds already: rows
  // that hold it serve one frame, and the band writer never copies it.
  CellImage kept_;
  bool holds_look(std::size_t tile, const CellPlan& p) const {
    const CellImageKey key = image_key(p);
    return same_grid_ && settled_[tile] && written_[tile] == Look{key.glyph, key.fg, key.bg};
  }
  ScratchList<BandRun> changed_;  // the runs of the row being written that change the picture
  bool picture_kept_ = false;  // the picture holds the last planned frame
  Canvas last_canvas_{};
  std::int64_t last_columns_ = 0;
  std::int64_t last_rows_ = 0;
  bool same_grid_ = false;  // same picture and grid as the last planned frame
};

}  // namespace velmo::renderer
