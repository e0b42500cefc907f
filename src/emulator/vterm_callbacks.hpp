#pragma once
// Hooks the driver's callbacks into libvterm's state layer.

#include <vterm.h>

namespace velmo::emulator {

class VtermDriver;

// The state callbacks, the fallbacks for what it leaves unhandled, and its
// reply output.
void attach_vterm_callbacks(VtermDriver& driver, VTerm* vt, VTermState* state);

}  // namespace velmo::emulator
