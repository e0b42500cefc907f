/*
 * Joins a screen model, terminal properties and a libvterm driver behind one class that mostly
 * forwards to them. Input comes in two ways: a caller hands over segments with apply() and ends
 * with flush(), or feed() scans raw bytes and the scanner passes segments back through Impl to the
 * same driver. Screen contents are read from the model, the cursor from the driver.
 */
#include "emulator/emulator.hpp"

#include "emulator/screen/screen_model.hpp"
#include "emulator/sequence_scanner.hpp"
#include "emulator/terminal_properties.hpp"
#include "emulator/vterm_driver.hpp"

namespace velmo::emulator {

// The three parts, each the only owner of its state; only the driver
// writes to the screen model while input is applied.
struct Emulator::Impl final : SegmentSink {
  Impl(const Config& config, int columns, int lines, std::unique_ptr<EventListener> listener)
      : screen(columns, lines, config.scrolling_history),
        properties(std::move(listener)),
        driver(screen, properties, config.fast_paths) {}

  void segment(const Segment& s) override { driver.apply(s); }
  // feed() holds no updates.
  void sync_begin() override {}
  void sync_end() override {}

  // screen and properties must stay above driver, which is constructed from them; destruction runs
  // in reverse.
  ScreenModel screen;
  TerminalProperties properties;
  VtermDriver driver;
  // For feed() only.
  std::unique_ptr<SequenceScanner> scanner;
  std::uint64_t cuts_seen = 0;
};

// Sizes below 1 are raised to 1, so 0 x -5 starts as 1 x 1.
Emulator::Emulator(const Config& config, int columns, int lines, std::unique_ptr<EventListener> listener)
    : impl_(std::make_unique<Impl>(config, std::max(columns, 1), std::max(lines, 1), std::move(listener))) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
Emulator::~Emulator() = default;

int Emulator::screen_lines() const { return impl_->screen.lines(); }
int Emulator::columns() const { return impl_->screen.columns(); }
int Emulator::display_offset() const { return impl_->screen.display_offset(); }
std::span<const grid::Cell> Emulator::line(int line) const { return impl_->screen.line(line); }
grid::Point Emulator::cursor() const { return impl_->driver.cursor(); }
std::optional<grid::SelectionRange> Emulator::selection() const { return impl_->screen.selection(); }
int Emulator::history_size() const { return impl_->screen.history_size(); }

void Emulator::scroll_display(int delta) {
  impl_->screen.scroll_display(delta);
  // Sent on every call, even for a delta of 0.
  impl_->properties.send(EventKind::mouse_cursor_dirty);
}

void Emulator::resize(int columns, int lines) { impl_->driver.resize(columns, lines); }
std::uint64_t Emulator::sequences_cut() const { return impl_->driver.sequences_cut(); }
void Emulator::set_selection(std::optional<grid::SelectionRange> selection) { impl_->screen.set_selection(selection); }
void Emulator::apply(const Segment& segment) { impl_->driver.apply(segment); }
void Emulator::flush() { impl_->driver.flush(); }

void Emulator::feed(std::span<const std::uint8_t> bytes) {
  Impl& impl = *impl_;
  if (!impl.scanner) impl.scanner = std::make_unique<SequenceScanner>();
  // Must run before the scan: a resize since the last feed may have cut a sequence, and the
  // scanner would otherwise take the new bytes as its continuation. Several cuts between two feeds
  // lead to one drop.
  if (impl.driver.sequences_cut() != impl.cuts_seen) {
    impl.cuts_seen = impl.driver.sequences_cut();
    impl.scanner->drop_written_sequence();
  }
  impl.scanner->scan(bytes, impl);
  impl.driver.flush();
}

}  // namespace velmo::emulator
