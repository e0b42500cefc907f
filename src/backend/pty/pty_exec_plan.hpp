#pragma once
// Everything the child needs to start its program, prepared before fork so
// that the child itself only makes async-signal-safe calls: the PATH search
// is done here (execvp may allocate), the argument and environment arrays
// are built here.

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
  // only on failure, with the errno execvp would have left. Async-signal-safe.
  int exec() const noexcept;

 private:
  std::vector<std::string> candidates_;
  std::vector<std::string> args_;
  std::vector<std::string> environment_;
  std::vector<const char*> candidate_ptrs_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  // {"/bin/sh", <candidate>, args..., nullptr}; slot 1 is filled in the child.
  mutable std::vector<const char*> script_argv_;
};

}  // namespace velmo::backend
