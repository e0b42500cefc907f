#include "emulator/emulator.hpp"
#include "emulator/parser_scanner.hpp"

#include <vector>

namespace velmo::emulator {

// Routes the scanner's output: straight into the emulator, or into the
// synchronized-update buffer while an update is held.
struct Parser::Impl final : SequenceSink {
  // Held bytes reach the emulator in pieces of about this size, cut where
  // one write of the scanner ended (as live output does): libvterm 0.1.4
  // puts a variable-length array on the stack as long as each write's text
  // (four bytes a character) or string, and a JVM thread has 1 MiB of stack.
  static constexpr std::size_t kPiece = 4096;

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
    if (held.size() - (marks.empty() ? 0 : marks.back() & kOffset) >= kPiece) marks.push_back(offset());
  }
  void sync_begin() override { holding = true; }
  void sync_end() override {
    if (holding) release();
  }
  void screen_alignment() override {
    if (!holding) return emulator->screen_alignment();
    // Held in order with the bytes around it; two with nothing between
    // them do what one does.
    if (!marks.empty() && (marks.back() & kOffset) == offset()) {
      marks.back() |= kAlignment;
    } else {
      marks.push_back(offset() | kAlignment);
    }
  }
  void release() {
    std::size_t from = 0;
    for (const std::uint32_t mark : marks) {
      const std::size_t at = mark & kOffset;
      if (at > from) emulator->feed(std::span(held).subspan(from, at - from));
      if (mark & kAlignment) emulator->screen_alignment();
      from = at;
    }
    if (held.size() > from) emulator->feed(std::span(held).subspan(from));
    held.clear();
    marks = {};
    holding = false;
  }
  std::uint32_t offset() const { return static_cast<std::uint32_t>(held.size()); }

  Emulator* emulator = nullptr;
  std::uint64_t sequences_cut = 0;  // Emulator::sequences_cut() as last seen
  SequenceScanner scanner;
  std::vector<std::uint8_t> held;
  // Places in `held`, in order: where a piece ends, and (kAlignment set)
  // where an alignment pattern goes; at most one per held byte.
  static constexpr std::uint32_t kAlignment = 1u << 31;
  static constexpr std::uint32_t kOffset = kAlignment - 1;
  std::vector<std::uint32_t> marks;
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
