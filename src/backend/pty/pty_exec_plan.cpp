/*
 * Turns a program name into candidate paths and lays out the argument, environment and
 * shell-fallback arrays in the constructor, so that exec() only walks finished pointers. Those
 * pointers borrow from strings held by the same object, so the strings must stay untouched once it
 * is built. exec() tries the candidates in order and returns only when no execve succeeds.
 */
#include "backend/pty/pty_exec_plan.hpp"

#include "backend/pty/pty_child_side.hpp"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace velmo::backend {
namespace {

// The search path execvp uses when PATH is unset.
constexpr std::string_view kDefaultPath = "/bin:/usr/bin";

// With PATH "/a::/b", "ls" gives "/a/ls", "ls" and "/b/ls". An empty program gives no candidates,
// which exec() reports as ENOENT.
std::vector<std::string> search_candidates(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return {program};

  const char* path_env = std::getenv("PATH");
  std::string_view path = path_env != nullptr ? std::string_view(path_env) : kDefaultPath;
  std::vector<std::string> candidates;
  for (;;) {
    const auto colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    // An empty element means the current directory.
    std::string candidate = dir.empty() ? program : std::string(dir) + "/" + program;
    if (candidate.size() < PATH_MAX) candidates.push_back(std::move(candidate));
    if (colon == std::string_view::npos) break;
    // After a trailing colon the rest is empty, and one more round adds the current directory.
    path.remove_prefix(colon + 1);
  }
  return candidates;
}

}  // namespace

ExecPlan::ExecPlan(const std::string& program, const std::vector<std::string>& args,
                   std::vector<std::string> environment)
    : candidates_(search_candidates(program)), environment_(std::move(environment)) {
  args_.reserve(args.size() + 1);
  args_.push_back(program);
  args_.insert(args_.end(), args.begin(), args.end());

  // Pointers are taken only after the string vectors are complete; a later reallocation would
  // leave them dangling.
  for (const auto& c : candidates_) candidate_ptrs_.push_back(c.c_str());
  for (auto& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  for (auto& e : environment_) envp_.push_back(e.data());
  envp_.push_back(nullptr);

  // One {"/bin/sh", candidate, args..., nullptr} row per candidate, so the
  // child writes nothing of ours when it falls back to the shell.
  script_stride_ = args_.size() + 2;
  script_argvs_.reserve(candidates_.size() * script_stride_);
  for (const auto& c : candidates_) {
    script_argvs_.push_back("/bin/sh");
    script_argvs_.push_back(c.c_str());
    // Starts at 1 because the candidate path replaces argument zero.
    for (std::size_t i = 1; i < args_.size(); ++i) script_argvs_.push_back(args_[i].c_str());
    script_argvs_.push_back(nullptr);
  }
}

VELMO_CHILD_SIDE int ExecPlan::exec() const noexcept {
  if (candidate_ptrs_.empty()) return ENOENT;
  bool saw_eacces = false;
  int last = ENOENT;
  for (std::size_t i = 0; i < candidate_ptrs_.size(); ++i) {
    ::execve(candidate_ptrs_[i], argv_.data(), envp_.data());
    int err = errno;
    if (err == ENOEXEC) {
      // With two arguments args_ holds three strings and the stride is 5, so the row of candidate
      // 1 starts at slot 5.
      const char* const* script_argv = script_argvs_.data() + i * script_stride_;
      ::execve(script_argv[0], const_cast<char* const*>(script_argv), envp_.data());
      err = errno;
    }
    switch (err) {
      case EACCES:
        saw_eacces = true;
        [[fallthrough]];
      case ENOENT:
      case ENOTDIR:
      case ESTALE:
      case ENODEV:
      case ETIMEDOUT:
        last = err;
        continue;
      default:
        return err;
    }
  }
  // EACCES on one candidate outranks a later ENOENT, so a program that was found but refused is
  // not reported as missing.
  return saw_eacces ? EACCES : last;
}

}  // namespace velmo::backend
