#pragma once
// Events the emulator reports while it works on input or on an operation.

#include <string>

namespace velmo::emulator {

enum class EventKind {
  title,                    // text: the new title
  reset_title,
  bell,
  pty_write,                // text: a reply the emulator would write back (DA, DSR, CPR, ...)
  clipboard_store,          // text: the text to store
  color_request,            // text: the colour index asked for, in decimal
  text_area_size_request,   // the text area size in pixels
  cursor_blinking_change,
  mouse_cursor_dirty,       // a mouse mode changed, or the view scrolled
};

struct Event {
  EventKind kind;
  std::string text;
};

// The emulator's event listener; called for every event at the moment it is
// reported, in order, always under the emulator lock.
class EventListener {
 public:
  virtual ~EventListener() = default;
  virtual void send_event(Event event) = 0;
};

}  // namespace velmo::emulator
