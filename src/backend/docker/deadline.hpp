#pragma once
// The point in time by which one exchange with the engine must be done:
// connecting, writing the request and reading the whole response share it,
// so an engine that trickles bytes cannot stretch the exchange either.

#include <chrono>
#include <string_view>

namespace velmo::backend::docker {

// The cause of a failure when the deadline passed first.
inline constexpr std::string_view kTimedOut = "timed out";

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Deadline(std::chrono::milliseconds budget) noexcept : at_(Clock::now() + budget) {}

  bool passed() const noexcept { return Clock::now() >= at_; }
  // What is left, rounded up to whole milliseconds; zero once passed.
  std::chrono::milliseconds left() const noexcept {
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(at_ - Clock::now());
    return rest.count() > 0 ? rest : std::chrono::milliseconds(0);
  }

 private:
  Clock::time_point at_;
};

}  // namespace velmo::backend::docker
