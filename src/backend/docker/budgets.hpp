#pragma once
// How long each exchange with the engine may take, from connect to the last
// byte of the response. Every call of this backend runs on the game's
// thread; a healthy engine answers each of these in well under a second.

#include <chrono>

namespace velmo::backend::docker {

using std::chrono::milliseconds;

// Whether an engine answers: a silent one reads as none.
inline constexpr milliseconds kProbeBudget{2000};
// Create, start, first resize and attach together.
inline constexpr milliseconds kCreateBudget{20000};
inline constexpr milliseconds kResizeBudget{5000};
// The kill of `DockerBackend::kill`, of the teardown and of a failed create's clean-up.
inline constexpr milliseconds kKillBudget{2000};
// The teardown's wait for the container to stop.
inline constexpr milliseconds kWaitBudget{3000};
// The removal of the teardown and of a failed create's clean-up.
inline constexpr milliseconds kRemoveBudget{5000};

}  // namespace velmo::backend::docker
