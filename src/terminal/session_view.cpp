#include "log/log.hpp"
#include "terminal/session_impl.hpp"
#include "terminal/session_size.hpp"

#include <algorithm>
#include <mutex>
#include <new>

namespace velmo::terminal {

void Session::resize(std::int32_t cols, std::int32_t rows) {
  if (cols < 1 || rows < 1) return;
  Impl& impl = *impl_;
  auto problem = cell_size_problem(cols, rows);
  if (!problem)
    problem = pixel_size_problem(cols, rows, impl.renderer->cell_width(), impl.renderer->cell_height());
  // The emulator's resize cannot be undone once begun (and libvterm does not
  // survive an allocation that fails inside it), so the room that the new
  // picture and screens take is made sure of before anything changes.
  if (!problem && !has_room_for(resize_footprint(cols, rows, *impl.renderer)))
    problem = "out of memory";
  if (problem) {
    // Nothing changes: no part could hold that size.
    log::error(log::kTerminalTarget, "Failed to resize session: {}", *problem);
    return;
  }

  const std::int32_t old_cols = static_cast<std::int32_t>(impl.renderer->pixel_width() / impl.renderer->cell_width());
  const std::int32_t old_rows =
      static_cast<std::int32_t>(impl.renderer->pixel_height() / impl.renderer->cell_height());
  try {
    // Takes the new size only once its buffer exists.
    impl.renderer->resize(static_cast<std::uint32_t>(cols), static_cast<std::uint32_t>(rows));
  } catch (const std::bad_alloc&) {
    log::error(log::kTerminalTarget, "Failed to resize session: out of memory");
    return;
  }
  try {
    std::lock_guard guard(impl.emulator_lock);
    impl.emulator->resize(cols, rows);
  } catch (const std::bad_alloc&) {
    // Memory ran out in spite of the check (another thread took it): the
    // picture goes back to the old size, the shell was not told.
    log::error(log::kTerminalTarget, "Failed to resize session: out of memory");
    impl.renderer->resize(static_cast<std::uint32_t>(old_cols), static_cast<std::uint32_t>(old_rows));
    return;
  }
  // Last, so that the shell's terminal changes only when the rest has.
  if (impl.backend) {
    if (auto resized = impl.backend->resize(static_cast<std::uint16_t>(cols), static_cast<std::uint16_t>(rows));
        !resized)
      log::error(log::kTerminalTarget, "Failed to resize session: {}", resized.error());
  }
}

void Session::scroll(std::int32_t delta) {
  if (delta == 0) return;
  Impl& impl = *impl_;
  std::lock_guard guard(impl.emulator_lock);
  emulator::Emulator& emulator = *impl.emulator;
  const std::int64_t offset = emulator.display_offset();
  // With offset 5 and delta -10 the target is clamped from -5 to 0, so the display moves by -5 and
  // not by the full delta.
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
