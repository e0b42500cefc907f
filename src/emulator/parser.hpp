#pragma once
// The escape-sequence parser state kept by a session across polls: the one
// framing pass over the shell's output (sequence_scanner.hpp), which
// completes sequences and UTF-8 characters split between advances, and the
// hold of synchronized updates ("\e[?2026h" ... "\e[?2026l").

#include "emulator/emulator.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace velmo::emulator {

class Parser {
 public:
  static constexpr std::size_t kSyncBufferLimit = 2'097'151;

  Parser();
  ~Parser();
  Parser(Parser&&) noexcept;
  Parser& operator=(Parser&&) noexcept;

  void advance(Emulator& emulator, std::span<const std::uint8_t> bytes);
  // Bytes held back by a pending synchronized update.
  std::size_t held_bytes() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmo::emulator
