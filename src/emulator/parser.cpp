#include "emulator/emulator.hpp"
#include "emulator/parser_scanner.hpp"

#include <vector>

namespace velmo::emulator {

// Routes the scanner's output: straight into the emulator, or into the
// synchronized-update buffer while an update is held.
struct Parser::Impl final : SequenceSink {
  Impl() { held.reserve(kSyncBufferLimit); }

  void write(std::span<const std::uint8_t> bytes) override {
    if (!holding) {
      emulator->feed(bytes);
      return;
    }
    if (held.size() + bytes.size() >= kSyncBufferLimit) {
      // Never hold more than the bound: show what is held and go on live.
      release();
      emulator->feed(bytes);
      return;
    }
    held.insert(held.end(), bytes.begin(), bytes.end());
  }
  void sync_begin() override { holding = true; }
  void sync_end() override {
    if (holding) release();
  }
  void release() {
    if (!held.empty()) emulator->feed(held);
    held.clear();
    holding = false;
  }

  Emulator* emulator = nullptr;
  SequenceScanner scanner;
  std::vector<std::uint8_t> held;
  bool holding = false;
};

Parser::Parser() : impl_(std::make_unique<Impl>()) {}
Parser::~Parser() = default;
Parser::Parser(Parser&&) noexcept = default;
Parser& Parser::operator=(Parser&&) noexcept = default;

void Parser::advance(Emulator& emulator, std::span<const std::uint8_t> bytes) {
  Impl& impl = *impl_;
  impl.emulator = &emulator;
  if (impl.holding && impl.held.size() + bytes.size() >= kSyncBufferLimit) impl.release();
  impl.scanner.scan(bytes, impl);
}

std::size_t Parser::held_bytes() const { return impl_->held.size(); }

}  // namespace velmo::emulator
