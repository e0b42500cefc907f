#pragma once
// The steps a new child takes between its start and its program: its own
// session, the working directory, the terminal as controlling terminal and
// standard streams, no other descriptor, default signals and an empty mask,
// then exec. The child shares the parent's memory until it execs, so these
// steps make async-signal-safe calls only, allocate nothing and write no
// memory but their own stack; they only read the setup.

#include "backend/pty/pty_child_side.hpp"
#include "backend/pty/pty_exec_plan.hpp"

namespace velmo::backend {

// What the child sends over its close-on-exec report pipe when it cannot
// start the program; a pipe that closes with nothing in it means exec
// succeeded.
enum class ChildStage : int { move_descriptor, new_session, controlling_tty, redirect, exec };
struct ChildReport {
  ChildStage stage;
  int error;
};

struct ChildSetup {
  const ExecPlan* plan;
  const char* working_directory;  // may be null
  int slave_fd;
  int report_fd;  // the writing end of the report pipe
  int max_fd;     // for closing descriptors one by one where close_range is missing
};

// Runs the steps and execs; on a failure writes a report and exits with 127.
[[noreturn]] VELMO_CHILD_SIDE void run_child(const ChildSetup& setup) noexcept;

}  // namespace velmo::backend
