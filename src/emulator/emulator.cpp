#include "emulator/emulator.hpp"

// Placeholder screen until the libvterm-backed screen lands: a blank grid.
#include <vector>

namespace velmo::emulator {

struct Emulator::Impl {
  int columns;
  int lines;
  std::vector<grid::Cell> cells;
  std::unique_ptr<EventListener> listener;
};

Emulator::Emulator(const Config&, int columns, int lines, std::unique_ptr<EventListener> listener)
    : impl_(std::make_unique<Impl>(Impl{columns, lines,
                                        std::vector<grid::Cell>(static_cast<std::size_t>(columns) * lines),
                                        std::move(listener)})) {}
Emulator::~Emulator() = default;
int Emulator::screen_lines() const { return impl_->lines; }
int Emulator::columns() const { return impl_->columns; }
int Emulator::display_offset() const { return 0; }
std::span<const grid::Cell> Emulator::line(int line) const {
  if (line < 0 || line >= impl_->lines) return {};
  return std::span<const grid::Cell>(impl_->cells).subspan(static_cast<std::size_t>(line) * impl_->columns,
                                                           impl_->columns);
}
grid::Point Emulator::cursor() const { return {}; }
std::optional<grid::SelectionRange> Emulator::selection() const { return std::nullopt; }
int Emulator::history_size() const { return 0; }
void Emulator::scroll_display(int) {}
void Emulator::resize(int columns, int lines) {
  impl_->columns = columns;
  impl_->lines = lines;
  impl_->cells.assign(static_cast<std::size_t>(columns) * lines, grid::Cell{});
}
void Emulator::set_selection(std::optional<grid::SelectionRange>) {}
void Emulator::feed(std::span<const std::uint8_t>) {}

}  // namespace velmo::emulator
