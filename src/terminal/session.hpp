#pragma once
// One terminal: a backend, the emulator fed by its output, and a renderer.

#include "backend/backend.hpp"
#include "emulator/emulator.hpp"
#include "renderer/renderer.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velmo::terminal {

class Session {
 public:
  // Builds the backend by name ("" means "plain"); "Unknown backend: {}"
  // for a name the registry lacks, "Invalid shell: ..." or "Invalid working
  // directory: ..." for a text holding a NUL, "Failed to create session: out
  // of memory" when a buffer cannot be had (nothing is left running), else
  // the backend's or renderer's text.
  static std::expected<std::unique_ptr<Session>, std::string> create(
      std::int32_t cols, std::int32_t rows, float font_size, std::string_view shell,
      std::string_view working_directory, std::string_view backend_name);
  // Takes ownership of `backend`; on failure the backend has been torn down.
  static std::expected<std::unique_ptr<Session>, std::string> create_with_backend(
      std::unique_ptr<backend::Backend> backend, std::int32_t cols, std::int32_t rows, float font_size);

  // Releases everything in order; blocks until the backend's teardown ends.
  static void destroy(std::unique_ptr<Session> session);
  ~Session();

  // Reads once without waiting and feeds the parser; returns `alive`.
  bool poll();
  void write(std::span<const std::uint8_t> bytes);
  void resize(std::int32_t cols, std::int32_t rows);
  void scroll(std::int32_t delta);
  // Redraws the picture; returns the dirty flag it cleared (always true).
  bool render();

  bool alive() const { return alive_; }
  const renderer::Renderer& renderer() const;
  bool cursor_visible() const;
  // Input bytes the backend had no room for yet; they go out first on the
  // next write or poll.
  std::size_t pending_input() const;
  // Emulator events waiting in the channel for the next poll to discard.
  std::size_t waiting_events() const;
  // Calls `visit` with the emulator, under the emulator lock.
  void visit_emulator(const std::function<void(const emulator::Emulator&)>& visit) const;

  struct Impl;

 private:
  Session() = default;
  static std::expected<std::unique_ptr<Session>, std::string> create_checked(
      std::int32_t cols, std::int32_t rows, float font_size, std::string_view shell,
      std::string_view working_directory, std::string_view backend_name);
  static std::expected<std::unique_ptr<Session>, std::string> assemble(std::unique_ptr<backend::Backend> backend,
                                                                       std::int32_t cols, std::int32_t rows,
                                                                       float font_size);
  bool alive_ = true;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmo::terminal
