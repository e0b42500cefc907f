#include "emulator/terminal_properties.hpp"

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

TerminalProperties::TerminalProperties(std::unique_ptr<EventListener> listener) : listener_(std::move(listener)) {}

void TerminalProperties::send(EventKind kind, std::string text) {
  if (reporting_ && listener_) listener_->send_event(Event{kind, std::move(text)});
}

void TerminalProperties::set_title(std::string_view title) {
  title_ = std::string(title);
  send(EventKind::title, *title_);
}

void TerminalProperties::set_cursor_blink(bool blink) {
  if (cursor_blink_ == static_cast<int>(blink)) return;
  cursor_blink_ = blink;
  send(EventKind::cursor_blinking_change);
}

void TerminalProperties::set_cursor_shape(int shape) {
  if (cursor_shape_ == shape) return;
  cursor_shape_ = shape;
  send(EventKind::cursor_blinking_change);
}

bool TerminalProperties::osc(std::string_view rest) {
  // A string ends at its first control character: after a broken ST
  // ("\e\x01\\") libvterm hands over its whole buffer, terminator and all.
  rest = rest.substr(0, first_control(rest));
  const auto number = parse_int(next_field(rest));
  if (!number) return false;
  switch (*number) {
    case 52: {
      next_field(rest);  // the clipboard selection ("c", "p", ...)
      if (rest == "?") return true;  // a clipboard load: never answered
      if (auto text = decode_base64(rest)) send(EventKind::clipboard_store, std::move(*text));
      return true;
    }
    case 4:
      // "4;index;colour" pairs; a colour of "?" asks for its value.
      while (!rest.empty()) {
        const auto index = parse_int(next_field(rest));
        const std::string_view colour = next_field(rest);
        if (index && *index >= 0 && *index < 256 && colour == "?") send(EventKind::color_request, std::to_string(*index));
      }
      return true;
    case 10:
    case 11:
    case 12:
      // Each following "?" asks for the next dynamic colour in turn.
      for (int which = *number; !rest.empty() && which <= 12; ++which)
        if (next_field(rest) == "?") send(EventKind::color_request, std::to_string(kForegroundColorIndex + which - 10));
      return true;
    default:
      return false;
  }
}

bool TerminalProperties::window_operation(long operation, int lines, int columns) {
  switch (operation) {
    case 14:
      send(EventKind::text_area_size_request);
      return true;
    case 18:
      send(EventKind::pty_write, "\x1b[8;" + std::to_string(lines) + ";" + std::to_string(columns) + "t");
      return true;
    case 22:
      // Bounded: a program pushing titles in a loop must not grow us forever.
      if (title_stack_.size() >= kTitleStackLimit) title_stack_.erase(title_stack_.begin());
      title_stack_.push_back(title_);
      return true;
    case 23: {
      if (title_stack_.empty()) return true;
      std::optional<std::string> restored = std::move(title_stack_.back());
      title_stack_.pop_back();
      title_ = restored;
      if (restored) send(EventKind::title, *restored);
      else send(EventKind::reset_title);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace velmo::emulator
