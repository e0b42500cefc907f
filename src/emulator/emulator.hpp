#pragma once
// The terminal emulator: libvterm's state layer (parsing, modes, charsets,
// pen, cursor, margins) with our own screen, history, display offset and
// selection behind its callbacks. Bytes reach it only through `Parser`.

#include "emulator/event.hpp"
#include "grid/screen_view.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace velmo::emulator {

struct Config {
  std::size_t scrolling_history = 10000;
  // Draws runs of plain ASCII without libvterm's per-character callbacks
  // wherever that gives the very same cells, and converts pen colours only
  // when they are drawn with. Off only to compare both ways.
  bool fast_plain_text = true;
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
  void resize(int columns, int lines);
  // How many times resize() has written sequences of its own to libvterm,
  // which ends any sequence it was in the middle of (ESC starts a new one):
  // `Parser` then drops its own, or it would frame what follows otherwise
  // than libvterm does.
  std::uint64_t sequences_cut() const;
  void set_selection(std::optional<grid::SelectionRange> selection);

  // Applies bytes directly, bypassing the synchronized-update hold. Used by
  // `Parser`; everything else should go through it.
  void feed(std::span<const std::uint8_t> bytes);
  // DECALN ("\e#8"), which `Parser` never feeds: libvterm 0.1.4 fills the
  // screen through one callback per cell, far too slow for a program that
  // sends it thousands of times a read.
  void screen_alignment();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The escape-sequence parser state kept by a session across polls: holds
// synchronized updates ("\e[?2026h" ... "\e[?2026l") and completes sequences
// and UTF-8 characters split between advances.
class Parser {
 public:
  static constexpr std::size_t kSyncBufferLimit = 2'097'151;

  Parser();
  ~Parser();
  Parser(Parser&&) noexcept;
  Parser& operator=(Parser&&) noexcept;

  void advance(Emulator& emulator, std::span<const std::uint8_t> bytes);
  // Bytes held back by a pending synchronized update.
  std::size_t held_bytes() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmo::emulator
