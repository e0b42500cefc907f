#pragma once
// The "plain" kind: a local shell on a new pseudo-terminal.
//
// End of stream: once the shell and every process holding its terminal have
// ended, Linux fails reads of the master with EIO instead of returning 0.
// The plain backend reads that EIO as the end of stream: `read` returns 0 and
// clears `alive`, so a session ends when its shell does.

#include "backend/backend.hpp"
#include "backend/pty/pty_spawner.hpp"

namespace velmo::backend {

class PlainBackendFactory final : public BackendFactory {
 public:
  Result<std::unique_ptr<Backend>> create(const BackendConfig& config) const override;
  std::string_view name() const override { return "plain"; }
  Result<bool> is_available() const override;
};

class PlainBackend final : public Backend {
 public:
  explicit PlainBackend(PtyProcess pty) noexcept : pty_(std::move(pty)) {}

  IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override;
  IoResult<void> write(std::span<const std::uint8_t> bytes) override;
  // Always succeeds; the cell is a fixed 8 x 16 pixels.
  Result<void> resize(std::uint16_t cols, std::uint16_t rows) override;
  // Clears `alive` only: the shell keeps running until the backend is destroyed.
  Result<void> kill() override;
  bool is_alive() const override { return alive_; }

  // The shell's process id and the master side, for diagnostics and tests.
  pid_t child_pid() const noexcept { return pty_.pid(); }
  int master_fd() const noexcept { return pty_.master(); }

 private:
  PtyProcess pty_;  // destroyed last: hangs up and reaps the shell, then closes the master
  bool alive_ = true;
};

// A pixel size as a u16: truncated toward zero; NaN and negatives give 0,
// values past 65535 give 65535.
std::uint16_t saturate_to_u16(float pixels) noexcept;

// The font-derived start cell: font_size * 0.6 wide, font_size * 1.4 high (f32).
PtyWindowSize start_window_size(const BackendConfig& config) noexcept;

}  // namespace velmo::backend
