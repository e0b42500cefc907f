#pragma once
// GLFW key code + modifier bits -> the bytes a terminal keyboard sends.

#include <cstdint>
#include <span>

namespace velmo::terminal {

// A short byte run; at most a few bytes for any key.
struct EncodedKey {
  std::uint8_t bytes[16] = {};
  std::uint8_t size = 0;
  std::span<const std::uint8_t> view() const { return {bytes, size}; }
  bool empty() const { return size == 0; }
};

// Allocates nothing; an empty result means the key sends nothing.
EncodedKey encode_key(std::int32_t key, std::int32_t modifiers);

}  // namespace velmo::terminal
