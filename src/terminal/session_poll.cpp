#include "log/log.hpp"
#include "terminal/session_impl.hpp"

#include <mutex>

namespace velmo::terminal {

bool Session::poll() {
  if (!alive_) return false;
  Impl& impl = *impl_;

  // No event changes the session: titles, bells and the emulator's replies
  // to queries all go unanswered.
  while (impl.event_receiver->try_receive()) {
  }
  if (!impl.backend) return true;

  // Input the shell had no room for goes out before its next output is read.
  impl.flush_pending_input();

  auto read = impl.backend->read(std::span(impl.read_buffer.get(), kReadBufferSize));
  if (!read) {
    if (!read.error().would_block())
      log::error(log::kTerminalTarget, "Session read error: {}", read.error().message());
    return true;
  }
  if (*read == 0) {
    alive_ = false;
    return false;
  }

  std::lock_guard guard(impl.emulator_lock);
  impl.parser->advance(*impl.emulator, std::span<const std::uint8_t>(impl.read_buffer.get(), *read));
  return true;
}

}  // namespace velmo::terminal
