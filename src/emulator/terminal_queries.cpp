// Sequences libvterm's state layer leaves unhandled and that the emulator
// reports as events: clipboard stores (OSC 52), colour queries (OSC 4 and
// 10-12 with "?"), the title stack and text area size queries (CSI t).

#include "emulator/emulator_impl.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace velmo::emulator {
namespace {

// Standard base64 with optional padding; nullopt on anything else.
std::optional<std::string> decode_base64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

std::optional<int> parse_int(std::string_view text) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Splits "a;b;c" one field at a time.
std::string_view next_field(std::string_view& rest) {
  const std::size_t semi = rest.find(';');
  std::string_view field = rest.substr(0, semi);
  rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
  return field;
}

std::size_t first_control(std::string_view text) {
  const auto at = std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  return static_cast<std::size_t>(at - text.begin());
}

// Colour numbers of the dynamic colours, after the 256 palette entries.
constexpr int kForegroundColorIndex = 256;
constexpr std::size_t kTitleStackLimit = 64;

}  // namespace

int handle_unrecognised_osc(Emulator::Impl& impl, const char* command, std::size_t length) {
  if (command == nullptr || !impl.plausible_string_length(length)) return 0;
  std::string_view rest(command, length);
  // A string ends at its first control character: after a broken ST
  // ("\e\x01\\") libvterm hands over its whole buffer, terminator and all.
  rest = rest.substr(0, first_control(rest));
  const auto number = parse_int(next_field(rest));
  if (!number) return 0;
  switch (*number) {
    case 52: {
      next_field(rest);  // the clipboard selection ("c", "p", ...)
      if (rest == "?") return 1;  // a clipboard load: never answered
      if (auto text = decode_base64(rest)) impl.send(EventKind::clipboard_store, std::move(*text));
      return 1;
    }
    case 4:
      // "4;index;colour" pairs; a colour of "?" asks for its value.
      while (!rest.empty()) {
        const auto index = parse_int(next_field(rest));
        const std::string_view colour = next_field(rest);
        if (index && *index >= 0 && *index < 256 && colour == "?")
          impl.send(EventKind::color_request, std::to_string(*index));
      }
      return 1;
    case 10:
    case 11:
    case 12:
      // Each following "?" asks for the next dynamic colour in turn.
      for (int which = *number; !rest.empty() && which <= 12; ++which)
        if (next_field(rest) == "?")
          impl.send(EventKind::color_request, std::to_string(kForegroundColorIndex + which - 10));
      return 1;
    default:
      return 0;
  }
}

int handle_unrecognised_csi(Emulator::Impl& impl, const char* leader, const long args[], int argcount,
                            const char* intermed, char command) {
  if (command != 't' || (leader != nullptr && leader[0] != '\0') || (intermed != nullptr && intermed[0] != '\0') ||
      argcount < 1)
    return 0;
  const long op = CSI_ARG_OR(args[0], 0);
  switch (op) {
    case 14:
      impl.send(EventKind::text_area_size_request);
      return 1;
    case 18:
      impl.send(EventKind::pty_write, "\x1b[8;" + std::to_string(impl.active->lines()) + ";" +
                                          std::to_string(impl.active->columns()) + "t");
      return 1;
    case 22:
      // Bounded: a program pushing titles in a loop must not grow us forever.
      if (impl.title_stack.size() >= kTitleStackLimit) impl.title_stack.erase(impl.title_stack.begin());
      impl.title_stack.push_back(impl.title);
      return 1;
    case 23: {
      if (impl.title_stack.empty()) return 1;
      std::optional<std::string> restored = std::move(impl.title_stack.back());
      impl.title_stack.pop_back();
      impl.title = restored;
      if (restored) impl.send(EventKind::title, *restored);
      else impl.send(EventKind::reset_title);
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace velmo::emulator
