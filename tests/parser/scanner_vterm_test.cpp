// The scanner against libvterm's own parser on random byte soup: both must
// see the synchronized-update markers at the same bytes, and the character
// sets libvterm ends with (fed the scanner's output) must be those a
// terminal that restores them with the cursor would have.

#include "emulator/sequence_scanner.hpp"
#include "support/escaped.hpp"

#include <gtest/gtest.h>
#include <vterm.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace velmo::emulator {
namespace {

using test::as_bytes;
using test::escaped;

struct Sets {
  std::array<char, 4> g{'B', 'B', 'B', 'B'};
  int gl = 0;
  friend bool operator==(const Sets&, const Sets&) = default;
};

// What libvterm's parser recognises, read from its callbacks.
struct VtermObserver {
  std::size_t offset = 0;             // input bytes fed so far
  std::vector<std::string> markers;   // "h@12", "l@40"
  Sets sets;
  Sets saved;
  bool restores = false;              // model restores sets on cursor restore
  bool left_right_margins = false;

  void save() { saved = sets; }
  void restore() {
    if (restores) sets = saved;
  }
};

VtermObserver& observer(void* user) { return *static_cast<VtermObserver*>(user); }

int on_text(const char* bytes, size_t len, void*) {
  size_t n = 0;
  while (n < len && static_cast<unsigned char>(bytes[n]) >= 0x20 && bytes[n] != 0x7f) ++n;
  return static_cast<int>(n);
}
int on_control(unsigned char c, void* user) {
  if (c == 0x0e) observer(user).sets.gl = 1;
  if (c == 0x0f) observer(user).sets.gl = 0;
  return 1;
}
int on_escape(const char* bytes, size_t len, void* user) {
  auto& o = observer(user);
  if (len == 1) {
    switch (bytes[0]) {
      case '7': o.save(); break;
      case '8': o.restore(); break;
      case 'c':
        o.sets = Sets{};
        o.saved = Sets{};
        o.left_right_margins = false;
        break;
      case 'n': o.sets.gl = 2; break;
      case 'o': o.sets.gl = 3; break;
      default: break;
    }
  } else if (len == 2 && bytes[0] >= '(' && bytes[0] <= '+' && std::strchr("0AB", bytes[1]) && bytes[1]) {
    o.sets.g[static_cast<std::size_t>(bytes[0] - '(')] = bytes[1];
  }
  return 1;
}
int on_csi(const char* leader, const long args[], int argc, const char* intermed, char command, void* user) {
  auto& o = observer(user);
  const bool no_leader = leader == nullptr || leader[0] == '\0';
  const bool no_intermed = intermed == nullptr || intermed[0] == '\0';
  if (!no_leader && std::strcmp(leader, "?") == 0 && no_intermed && (command == 'h' || command == 'l')) {
    const bool set = command == 'h';
    if (argc == 1 && !CSI_ARG_HAS_MORE(args[0]) && CSI_ARG(args[0]) == 2026)
      o.markers.push_back(std::string(1, command) + "@" + std::to_string(o.offset));
    // libvterm 0.1.4's state layer acts on the first mode of the list only.
    if (!CSI_ARG_IS_MISSING(args[0])) {
      const long v = CSI_ARG(args[0]);
      if (v == 69) o.left_right_margins = set;
      if (v == 1048 || v == 1049) set ? o.save() : o.restore();
    }
  } else if (no_leader && no_intermed && argc == 1 && CSI_ARG_IS_MISSING(args[0])) {
    if (command == 's' && !o.left_right_margins) o.save();
    if (command == 'u') o.restore();
  }
  return 1;
}
int on_string(const char*, size_t, void*) { return 1; }

const VTermParserCallbacks kCallbacks = {
    .text = on_text, .control = on_control, .escape = on_escape, .csi = on_csi,
    .osc = on_string, .dcs = on_string, .resize = nullptr};

class Vterm {
 public:
  explicit Vterm(VtermObserver& o) : vt_(vterm_new(24, 80)) {
    vterm_set_utf8(vt_, 1);
    vterm_parser_set_callbacks(vt_, &kCallbacks, &o);
  }
  ~Vterm() { vterm_free(vt_); }
  Vterm(const Vterm&) = delete;
  Vterm& operator=(const Vterm&) = delete;
  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

 private:
  VTerm* vt_;
};

struct MarkerSink final : SegmentSink {
  void segment(const Segment& segment) override {
    out.append(reinterpret_cast<const char*>(segment.bytes.data()), segment.bytes.size());
  }
  void sync_begin() override { markers.push_back("h@" + std::to_string(offset)); }
  void sync_end() override { markers.push_back("l@" + std::to_string(offset)); }
  std::size_t offset = 0;
  std::vector<std::string> markers;
  std::string out;
};

std::string soup(std::mt19937& rng, std::size_t tokens) {
  static const std::vector<std::string> kTokens = {
      "\e", "\e", "\e", "[", "[", "]", "P", "?", "?", "2026", "2026", "20", "26", "0", "1", ";", ";", ":",
      "h", "l", "7", "8", "(", ")", "*", "+", "A", "B", "X", "n", "o", "c", "s", "u", "69", "1049", "1048",
      "\\", "\a", "\x18", "\x1a", "\x0e", "\x0f", std::string(1, '\0'), "\x7f", "\n", "a", "\xc3\xa9", "\x9b",
      "!", "p", "$", "#", ">", " ", "m", "4294969322",
      "\e[?2026h", "\e[?2026l", "\e(0", "\e(B", "\e)0", "\e7", "\e8", "\e[?1049h", "\e[?1049l", "\e[s",
      "\e[u", "\e]0;", "\eP", "\e\\", "\e[?69h", "\e[?69l", "\ec", "\e[!p", "\e#8"};
  std::uniform_int_distribution<std::size_t> pick(0, kTokens.size() - 1);
  std::string s;
  for (std::size_t i = 0; i < tokens; ++i) s += kTokens[pick(rng)];
  return s;
}

TEST(SequenceScannerVsLibvterm, SameMarkersAndRestoredSetsOnRandomInput) {
  std::mt19937 rng(20261226);
  std::uniform_int_distribution<std::size_t> chunk(1, 9);
  std::size_t markers = 0;
  std::size_t non_ascii_endings = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string input = soup(rng, 40);
    SCOPED_TRACE(escaped(input));

    // libvterm on the raw input, one byte at a time, as the reference.
    VtermObserver raw;
    raw.restores = true;
    {
      Vterm vt(raw);
      for (std::size_t i = 0; i < input.size(); ++i) {
        raw.offset = i + 1;
        vt.feed(std::string_view(input).substr(i, 1));
      }
    }

    // The scanner one byte at a time: where it reports the markers.
    SequenceScanner scanner;
    MarkerSink sink;
    for (std::size_t i = 0; i < input.size(); ++i) {
      sink.offset = i + 1;
      scanner.scan(as_bytes(std::string_view(input).substr(i, 1)), sink);
    }
    ASSERT_EQ(sink.markers, raw.markers);

    // The scanner in random chunks, then libvterm (which restores no sets)
    // on what it passed on: it must end with the reference's sets.
    SequenceScanner chunked;
    MarkerSink chunk_sink;
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t n = std::min(chunk(rng), input.size() - at);
      chunked.scan(as_bytes(std::string_view(input).substr(at, n)), chunk_sink);
      at += n;
    }
    chunked.scan(as_bytes("\x18"), chunk_sink);  // CAN: nothing is left held back
    VtermObserver fed;
    {
      Vterm vt(fed);
      vt.feed(chunk_sink.out);
    }
    ASSERT_EQ(fed.sets, raw.sets) << "passed on: " << escaped(chunk_sink.out);
    markers += raw.markers.size();
    if (raw.sets != Sets{}) ++non_ascii_endings;
  }
  // The soup must reach the cases it is there for.
  EXPECT_GT(markers, 1000u);
  EXPECT_GT(non_ascii_endings, 300u);
}

}  // namespace
}  // namespace velmo::emulator
