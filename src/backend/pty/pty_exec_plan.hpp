#pragma once
// Everything the child needs to start its program, prepared before the child
// exists so that the child itself only makes async-signal-safe calls and,
// sharing the parent's memory, only reads: the PATH search is done here
// (execvp may allocate), the argument and environment arrays are built here.

#include <string>
#include <vector>

namespace velmo::backend {

class ExecPlan {
 public:
  // A program without a slash is looked up along the host's PATH, as execvp does.
  ExecPlan(const std::string& program, const std::vector<std::string>& args,
           std::vector<std::string> environment);
  ExecPlan(const ExecPlan&) = delete;
  ExecPlan& operator=(const ExecPlan&) = delete;

  // Tries each candidate as execvp would (EACCES remembered, ENOENT-like
  // errors skipped, a file without a known format run by /bin/sh). Returns
  // only on failure, with the errno execvp would have left. Async-signal-safe;
  // writes no memory of the plan.
  int exec() const noexcept;

 private:
  std::vector<std::string> candidates_;
  std::vector<std::string> args_;
  std::vector<std::string> environment_;
  std::vector<const char*> candidate_ptrs_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  // Per candidate, `script_stride_` slots: {"/bin/sh", candidate, args..., nullptr}.
  std::vector<const char*> script_argvs_;
  std::size_t script_stride_ = 0;
};

}  // namespace velmo::backend
