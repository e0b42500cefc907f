#include "emulator/parser.hpp"

#include "emulator/held_segments.hpp"
#include "emulator/sequence_scanner.hpp"

namespace velmo::emulator {

// Routes the scanner's segments: straight into the emulator, or into the
// hold while a synchronized update is pending.
struct Parser::Impl final : SegmentSink {
  Impl() : held(kSyncBufferLimit) {}

  void segment(const Segment& s) override {
    if (!holding) return emulator->apply(s);
    if (held.bytes() + s.bytes.size() >= kSyncBufferLimit) {
      // Never hold more than the bound: show what is held and go on live.
      release();
      emulator->apply(s);
      return;
    }
    held.hold(s);
  }
  void sync_begin() override { holding = true; }
  void sync_end() override {
    if (holding) release();
  }

  // Hands held segments to the emulator, as they were made.
  struct ToEmulator final : SegmentSink {
    void segment(const Segment& s) override { emulator->apply(s); }
    void sync_begin() override {}
    void sync_end() override {}
    Emulator* emulator = nullptr;
  };
  void release() {
    ToEmulator to;
    to.emulator = emulator;
    held.release(to);
    holding = false;
  }

  Emulator* emulator = nullptr;
  std::uint64_t sequences_cut = 0;  // Emulator::sequences_cut() as last seen
  SequenceScanner scanner;
  HeldSegments held;
  bool holding = false;
};

Parser::Parser() : impl_(std::make_unique<Impl>()) {}
Parser::~Parser() = default;
Parser::Parser(Parser&&) noexcept = default;
Parser& Parser::operator=(Parser&&) noexcept = default;

void Parser::advance(Emulator& emulator, std::span<const std::uint8_t> bytes) {
  Impl& impl = *impl_;
  impl.emulator = &emulator;
  if (emulator.sequences_cut() != impl.sequences_cut) {
    impl.sequences_cut = emulator.sequences_cut();
    // Held segments have not reached libvterm: what it cut was whole.
    if (!impl.holding) impl.scanner.drop_written_sequence();
  }
  if (impl.holding && impl.held.bytes() + bytes.size() >= kSyncBufferLimit) impl.release();
  impl.scanner.scan(bytes, impl);
  emulator.flush();
}

std::size_t Parser::held_bytes() const { return impl_->held.bytes(); }

}  // namespace velmo::emulator
