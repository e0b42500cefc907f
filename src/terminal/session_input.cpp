#include "log/log.hpp"
#include "terminal/session_impl.hpp"

#include <algorithm>

namespace velmo::terminal {
namespace {

void log_write_failure(const backend::IoError& error) {
  log::error(log::kTerminalTarget, "Failed to write to session: {}", error.message());
}

// Keeps `rest` for later; only what exceeds the bound is lost.
void keep_for_later(PendingInput& pending, std::span<const std::uint8_t> rest) {
  const std::size_t kept = pending.append(rest);
  if (kept < rest.size())
    log::error(log::kTerminalTarget,
               "Failed to write to session: input queue full ({} bytes waiting for the shell); {} bytes dropped",
               pending.size(), rest.size() - kept);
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
  if (!impl.pending_input.empty()) {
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
