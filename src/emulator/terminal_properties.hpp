#pragma once
// What the terminal reports about itself rather than draws: the window
// title and its stack, the cursor's shape and blinking, the queries the
// program asks (replies, colours, the text area), and the events all of it
// becomes for the emulator's listener.

#include "emulator/event.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::emulator {

class TerminalProperties {
 public:
  explicit TerminalProperties(std::unique_ptr<EventListener> listener);

  // Events reach the listener only once reporting is on (not while the
  // terminal sets itself up).
  void start_reporting() { reporting_ = true; }
  void send(EventKind kind, std::string text = {});

  void set_title(std::string_view title);
  // Shape and blinking as the program sets them; libvterm repeats both on
  // every cursor restore, and only changes are reported.
  void set_cursor_blink(bool blink);
  void set_cursor_shape(int shape);

  // Strings the terminal library leaves alone: clipboard stores (OSC 52),
  // colour queries (OSC 4 and 10-12 with "?"). False when not one of them.
  bool osc(std::string_view command);
  // CSI t: the title stack (22, 23) and the text area size in cells (18,
  // answered for `lines` x `columns`) or pixels (14). False for the rest.
  bool window_operation(long operation, int lines, int columns);

 private:
  std::unique_ptr<EventListener> listener_;
  bool reporting_ = false;
  int cursor_blink_ = -1;  // as last set
  int cursor_shape_ = -1;
  std::optional<std::string> title_;
  std::vector<std::optional<std::string>> title_stack_;
};

}  // namespace velmo::emulator
