#include "terminal/key_encoding.hpp"

// Placeholder until key encoding lands.
namespace velmo::terminal {
EncodedKey encode_key(std::int32_t, std::int32_t) { return {}; }
}  // namespace velmo::terminal
