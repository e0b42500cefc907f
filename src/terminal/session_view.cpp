#include "log/log.hpp"
#include "terminal/session_impl.hpp"
#include "terminal/session_size.hpp"

#include <algorithm>
#include <mutex>

namespace velmo::terminal {

void Session::resize(std::int32_t cols, std::int32_t rows) {
  if (cols < 1 || rows < 1) return;
  Impl& impl = *impl_;
  auto problem = cell_size_problem(cols, rows);
  if (!problem)
    problem = pixel_size_problem(cols, rows, impl.renderer->cell_width(), impl.renderer->cell_height());
  if (problem) {
    // Nothing changes: no part could hold that size.
    log::error(log::kTerminalTarget, "Failed to resize session: {}", *problem);
    return;
  }

  impl.renderer->resize(static_cast<std::uint32_t>(cols), static_cast<std::uint32_t>(rows));
  if (impl.backend) {
    if (auto resized = impl.backend->resize(static_cast<std::uint16_t>(cols), static_cast<std::uint16_t>(rows));
        !resized)
      log::error(log::kTerminalTarget, "Failed to resize session: {}", resized.error());
  }
  std::lock_guard guard(impl.emulator_lock);
  impl.emulator->resize(cols, rows);
}

void Session::scroll(std::int32_t delta) {
  if (delta == 0) return;
  Impl& impl = *impl_;
  std::lock_guard guard(impl.emulator_lock);
  emulator::Emulator& emulator = *impl.emulator;
  const std::int64_t offset = emulator.display_offset();
  const std::int64_t target = std::clamp<std::int64_t>(offset + delta, 0, emulator.history_size());
  if (target != offset) emulator.scroll_display(static_cast<int>(target - offset));
}

bool Session::render() {
  Impl& impl = *impl_;
  renderer::CursorShape shape = renderer::kBlock;
  if (impl.cursor_style == 1) shape = renderer::kUnderline;
  if (impl.cursor_style == 2) shape = renderer::kBar;
  {
    std::lock_guard guard(impl.emulator_lock);
    impl.renderer->render(*impl.emulator, shape, impl.cursor_visible);
  }
  return impl.renderer->take_dirty();
}

}  // namespace velmo::terminal
