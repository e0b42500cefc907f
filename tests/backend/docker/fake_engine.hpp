#pragma once
// A scripted stand-in for the container engine on a temporary Unix socket.
// It serves one connection at a time: reads the whole request (header and
// Content-Length body), records it byte for byte, then plays the next reply
// of its script. Once the script is used up it answers 204 with no body.
// A reply may go on for ever (trickling, endless header lines or chunks) on
// a thread of its own until the client goes.

#include "base/unique_fd.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmo::test {

struct Reply {
  enum class Then {
    close,  // send `bytes`, then close the connection
    keep,   // send `bytes`, then hand the connection to the test (attach stream)
    hold,   // send `bytes` and keep the connection open, never answering more
  };
  std::string bytes;
  Then then = Then::close;
  // With this reply the engine stops listening and its socket file goes.
  bool then_vanish = false;
  // When not empty: after `bytes`, this again and again, `every` apart,
  // until the client closes the connection (instead of `then`).
  std::string repeat;
  std::chrono::milliseconds every{0};
};

inline Reply answer(std::string bytes) { return {std::move(bytes), Reply::Then::close, false}; }
inline Reply silence() { return {"", Reply::Then::hold, false}; }
inline Reply endless(std::string start, std::string repeat, std::chrono::milliseconds every = {}) {
  return {std::move(start), Reply::Then::close, false, std::move(repeat), every};
}
inline Reply no_content() { return answer("HTTP/1.1 204 No Content\r\n\r\n"); }
Reply json(int status, std::string_view body);

class FakeEngine {
 public:
  explicit FakeEngine(std::vector<Reply> script = {});
  ~FakeEngine();
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  const std::string& socket_path() const { return socket_path_; }

  // Every request so far, in arrival order, exactly as received.
  std::vector<std::string> requests() const;
  // Their request lines ("POST /containers/create HTTP/1.1").
  std::vector<std::string> request_lines() const;

  // The connection of the oldest `keep` reply; waits for it up to 10 s and
  // returns an empty descriptor when none came.
  base::UniqueFd take_kept();

 private:
  void serve();
  void handle(base::UniqueFd connection);
  void stream(int fd, const std::string& repeat, std::chrono::milliseconds every);

  std::string directory_;
  std::string socket_path_;
  base::UniqueFd listener_;
  base::UniqueFd stop_read_;
  base::UniqueFd stop_write_;

  mutable std::mutex mutex_;
  std::condition_variable kept_ready_;
  std::deque<Reply> script_;
  std::vector<std::string> requests_;
  std::deque<base::UniqueFd> kept_;
  std::vector<base::UniqueFd> held_;
  std::vector<std::thread> streamers_;

  std::thread thread_;
};

// A listening socket whose backlog is full: a connect to it waits for room
// that never comes.
class FullBacklog {
 public:
  FullBacklog();
  ~FullBacklog();
  FullBacklog(const FullBacklog&) = delete;
  FullBacklog& operator=(const FullBacklog&) = delete;

  const std::string& socket_path() const { return socket_path_; }

 private:
  std::string directory_;
  std::string socket_path_;
  base::UniqueFd listener_;
  std::vector<base::UniqueFd> waiting_;
};

// Polls `fd` for reading up to `timeout_ms`; true when readable.
bool wait_readable(int fd, int timeout_ms);

}  // namespace velmo::test
