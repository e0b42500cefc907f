#include "emulator/emulator.hpp"

namespace velmo::emulator {

struct Parser::Impl {};

Parser::Parser() : impl_(std::make_unique<Impl>()) {}
Parser::~Parser() = default;
Parser::Parser(Parser&&) noexcept = default;
Parser& Parser::operator=(Parser&&) noexcept = default;
void Parser::advance(Emulator& emulator, std::span<const std::uint8_t> bytes) { emulator.feed(bytes); }
std::size_t Parser::held_bytes() const { return 0; }

}  // namespace velmo::emulator
