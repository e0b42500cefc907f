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
  void screen_alignment() override {
    if (!holding) return emulator->screen_alignment();
    // Held in order with the bytes around it; two with nothing between
    // them do what one does.
    const auto at = static_cast<std::uint32_t>(held.size());
    if (alignments.empty() || alignments.back() != at) alignments.push_back(at);
  }
  void release() {
    std::size_t from = 0;
    for (const std::uint32_t at : alignments) {
      if (at > from) emulator->feed(std::span(held).subspan(from, at - from));
      emulator->screen_alignment();
      from = at;
    }
    if (held.size() > from) emulator->feed(std::span(held).subspan(from));
    held.clear();
    alignments = {};
    holding = false;
  }

  Emulator* emulator = nullptr;
  std::uint64_t sequences_cut = 0;  // Emulator::sequences_cut() as last seen
  SequenceScanner scanner;
  std::vector<std::uint8_t> held;
  // Where in `held` an alignment pattern goes (at most one per held byte).
  std::vector<std::uint32_t> alignments;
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
    // Held bytes have not reached libvterm: what it cut was whole.
    if (!impl.holding) impl.scanner.drop_written_sequence();
  }
  if (impl.holding && impl.held.size() + bytes.size() >= kSyncBufferLimit) impl.release();
  impl.scanner.scan(bytes, impl);
}

std::size_t Parser::held_bytes() const { return impl_->held.size(); }

}  // namespace velmo::emulator
