#pragma once
// One end of a socket pair that a thread fills with a response larger than
// a socket buffer, then shuts for writing.

#include "base/unique_fd.hpp"

#include <string>
#include <thread>

namespace velmo::test {

class SocketFeed {
 public:
  explicit SocketFeed(std::string bytes);
  // Stops reading, so a feeder still sending gives up, and waits for it.
  ~SocketFeed();
  SocketFeed(const SocketFeed&) = delete;
  SocketFeed& operator=(const SocketFeed&) = delete;

  int reader() const { return reader_.get(); }

 private:
  std::string bytes_;
  base::UniqueFd reader_;
  base::UniqueFd writer_;
  std::thread feeder_;
};

}  // namespace velmo::test
