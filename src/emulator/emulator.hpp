#pragma once
// The terminal emulator: a screen model of its own (screens, history,
// display offset, selection, reflow), libvterm's state layer driving it
// (parsing, modes, charsets, pen, cursor, margins) and the terminal's
// properties (title, cursor shape, queries, events). Bytes reach it through
// `Parser` (parser.hpp), which frames them once and holds synchronized
// updates.

#include "emulator/event.hpp"
#include "emulator/segment.hpp"
#include "grid/screen_view.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace velmo::emulator {

struct Config {
  std::size_t scrolling_history = 10000;
  // Draws text and applies plain SGRs without libvterm's per-character and
  // per-attribute callbacks wherever that gives the very same cells, draws
  // the alignment pattern in one pass, and converts pen colours only when
  // they are drawn with. Off only to compare both ways.
  bool fast_paths = true;
};

class Emulator final : public grid::ScreenView {
 public:
  // An empty screen of `columns` x `lines`, cursor at the top left, empty
  // history, default modes. The emulator owns its listener.
  Emulator(const Config& config, int columns, int lines, std::unique_ptr<EventListener> listener);
  ~Emulator() override;
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // grid::ScreenView
  int screen_lines() const override;
  int columns() const override;
  int display_offset() const override;
  std::span<const grid::Cell> line(int line) const override;
  grid::Point cursor() const override;
  std::optional<grid::SelectionRange> selection() const override;

  // Lines currently held in the history (at most Config::scrolling_history).
  int history_size() const;
  // Moves the view by `delta` lines (positive: back into the history),
  // clamped to [0, history_size()]; reports mouse_cursor_dirty.
  void scroll_display(int delta);
  // A new size. To the current size nothing changes at all; otherwise the
  // primary screen and its history are reflowed to the new width, rows
  // leave or enter at the top (screen/screen_model.hpp), the cursor stays
  // on its character and keeps a pending wrap, and only the scroll region
  // is reset (to the whole screen).
  void resize(int columns, int lines);
  // How many times resize() has cut a sequence libvterm was in the middle
  // of: `Parser` then drops its own, or it would frame what follows
  // otherwise than libvterm does.
  std::uint64_t sequences_cut() const;
  void set_selection(std::optional<grid::SelectionRange> selection);

  // Segments from the scanner, in order (`Parser` hands them on).
  void apply(const Segment& segment);
  // The end of one advance: everything applied is on the screen.
  void flush();
  // Frames `bytes` with a scanner of its own and applies them at once,
  // without holding synchronized updates: for tests and tools that have no
  // session. A session goes through its `Parser`.
  void feed(std::span<const std::uint8_t> bytes);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmo::emulator
