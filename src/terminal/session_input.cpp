#include "log/log.hpp"
#include "terminal/session_impl.hpp"

#include <algorithm>
#include <new>

namespace velmo::terminal {
namespace {

void log_write_failure(const backend::IoError& error) {
  log::error(log::kTerminalTarget, "Failed to write to session: {}", error.message());
}

void log_dropped(const PendingInput& pending, std::size_t dropped) {
  log::error(log::kTerminalTarget,
             "Failed to write to session: input queue full ({} bytes waiting for the shell); {} bytes dropped",
             pending.size(), dropped);
}

// Keeps `rest` for later, all of it or, beyond the bound, none of it.
void keep_for_later(PendingInput& pending, std::span<const std::uint8_t> rest) {
  bool kept = false;
  try {
    kept = pending.append(rest);
  } catch (const std::bad_alloc&) {
  }
  if (!kept) log_dropped(pending, rest.size());
}

}  // namespace

void Session::Impl::flush_pending_input() {
  if (pending_input.empty()) return;
  auto sent = backend->write(pending_input.front());
  if (sent) {
    pending_input.clear();
    return;
  }
  if (sent.error().would_block()) {
    pending_input.consume(sent.error().bytes_written);
    return;
  }
  // A broken stream will not take these bytes later either.
  log_write_failure(sent.error());
  pending_input.clear();
}

void Session::write(std::span<const std::uint8_t> bytes) {
  if (!alive_ || !impl_->backend) return;
  Impl& impl = *impl_;

  impl.flush_pending_input();
  if (bytes.size() > PendingInput::kCapacity) {
    // More than the queue could ever hold: none of it goes, rather than a
    // paste cut off at an arbitrary byte.
    log_dropped(impl.pending_input, bytes.size());
  } else if (!impl.pending_input.empty()) {
    // Older input is still waiting: queue behind it to keep the order.
    keep_for_later(impl.pending_input, bytes);
  } else if (auto sent = impl.backend->write(bytes); !sent) {
    if (sent.error().would_block())
      keep_for_later(impl.pending_input, bytes.subspan(std::min(sent.error().bytes_written, bytes.size())));
    else
      log_write_failure(sent.error());
  }
  impl.cursor_visible = true;
}

}  // namespace velmo::terminal
