/*
 * Plays a byte string into a socket pair from its own thread, because a response larger than the
 * socket buffer would block a sender that shares the reader's thread.
 */
#include "backend/docker/socket_feed.hpp"

#include <sys/socket.h>

#include <stdexcept>
#include <string_view>

namespace velmo::test {

SocketFeed::SocketFeed(std::string bytes) : bytes_(std::move(bytes)) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0) throw std::runtime_error("socketpair failed");
  reader_.reset(fds[0]);
  writer_.reset(fds[1]);
  feeder_ = std::thread([this] {
    std::string_view rest = bytes_;
    while (!rest.empty()) {
      const ssize_t n = ::send(writer_.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::shutdown(writer_.get(), SHUT_WR);
  });
}

SocketFeed::~SocketFeed() {
  ::shutdown(reader_.get(), SHUT_RDWR);
  // The shutdown above makes a blocked send fail, so the join returns.
  feeder_.join();
}

}  // namespace velmo::test
