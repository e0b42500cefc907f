#pragma once
// The parts of a session, shared by the files that implement its operations.

#include "backend/backend.hpp"
#include "emulator/emulator.hpp"
#include "emulator/parser.hpp"
#include "renderer/renderer.hpp"
#include "terminal/event_channel.hpp"
#include "terminal/fair_mutex.hpp"
#include "terminal/pending_input.hpp"
#include "terminal/session.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace velmo::terminal {

inline constexpr std::size_t kReadBufferSize = 8192;
inline constexpr std::int32_t kMaxDimension = 65535;
// Bounds the emulator's grid (12 bytes a cell) to a few hundred MiB.
inline constexpr std::int64_t kMaxCells = std::int64_t{1} << 24;

struct Session::Impl {
  // Released in this order by release(): the emulator (with its event
  // proxy) goes before the receiver so that no event is ever lost while the
  // session exists, and the backend's teardown runs before the rest.
  mutable FairMutex emulator_lock;
  std::unique_ptr<emulator::Emulator> emulator;
  std::unique_ptr<backend::Backend> backend;
  std::optional<EventReceiver> event_receiver;
  std::optional<renderer::Renderer> renderer;
  std::optional<emulator::Parser> parser;
  std::unique_ptr<std::uint8_t[]> read_buffer;
  PendingInput pending_input;
  std::uint32_t cursor_style = 0;
  bool cursor_visible = true;

  void release() {
    emulator.reset();
    backend.reset();
    event_receiver.reset();
    renderer.reset();
    parser.reset();
    read_buffer.reset();
    pending_input.clear();
  }

  // Sends what is pending; keeps what the backend has no room for.
  void flush_pending_input();
};

}  // namespace velmo::terminal
