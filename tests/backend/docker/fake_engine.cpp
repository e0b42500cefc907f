/*
 * Plays a scripted HTTP server on a temporary Unix socket, and separately builds a listener whose
 * connection queue is already full. A server thread runs serve(), which accepts one client and
 * passes it to handle(); that reads a request, takes the next scripted reply, and then closes,
 * keeps, holds or streams on the connection. The test thread sees the results through requests()
 * and take_kept(), with mutex_ covering what both threads touch. The byte written to the stop pipe
 * is not read back, so it ends the polling loops of all threads at destruction.
 */
#include "backend/docker/fake_engine.hpp"

#include <fmt/format.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace velmo::test {
namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Bytes of a complete request in `data`, or 0 while it is incomplete.
std::size_t complete_request_size(const std::string& data) {
  const auto end = data.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  const std::string header = lower(data.substr(0, end));
  std::size_t body = 0;
  const auto at = header.find("\r\ncontent-length:");
  // 17 is the length of "\r\ncontent-length:"; strtoull skips blanks before the number and stops
  // at the first non-digit.
  if (at != std::string::npos) body = std::strtoull(header.c_str() + at + 17, nullptr, 10);
  // For "POST / HTTP/1.1", "Content-Length: 2" and the body "{}", end is 34 and the total is 34 +
  // 4 + 2 = 40.
  const std::size_t total = end + 4 + body;
  return data.size() >= total ? total : 0;
}

void send_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a departed client into an error, where SIGPIPE would end the
    // test process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A fresh directory for one socket file.
std::string socket_directory(const char* prefix) {
  std::string templ = std::string("/tmp/") + prefix + "-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so templ holds the real path afterwards.
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

base::UniqueFd listen_on(const std::string& path, int backlog) {
  base::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = address_of(path);
  // A failed socket() ends in the same throw, because bind() then fails on the bad descriptor.
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(listener.get(), backlog) < 0)
    throw std::runtime_error("cannot listen on " + path);
  return listener;
}

}  // namespace

Reply json(int status, std::string_view body) {
  return answer(fmt::format("HTTP/1.1 {} Status\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
                            status, body.size(), body));
}

bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  // A hang-up or socket error also gives true, so the caller's next read can report it.
  return rc > 0;
}

FakeEngine::FakeEngine(std::vector<Reply> script)
    : directory_(socket_directory("velmo-engine")),
      socket_path_(directory_ + "/engine.sock"),
      listener_(listen_on(socket_path_, 16)),
      script_(script.begin(), script.end()) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) < 0) throw std::runtime_error("pipe2 failed");
  stop_read_.reset(pipe_fds[0]);
  stop_write_.reset(pipe_fds[1]);
  // Started last, because serve() uses the listener, the pipe and the script at once.
  thread_ = std::thread([this] { serve(); });
}

FakeEngine::~FakeEngine() {
  (void)::write(stop_write_.get(), "x", 1);
  // Only this thread adds to streamers_, so after the join the list is final and can be walked
  // without the lock.
  thread_.join();
  for (auto& streamer : streamers_) streamer.join();
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::vector<std::string> FakeEngine::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeEngine::request_lines() const {
  std::vector<std::string> lines;
  for (const auto& r : requests()) lines.push_back(r.substr(0, r.find("\r\n")));
  return lines;
}

base::UniqueFd FakeEngine::take_kept() {
  std::unique_lock lock(mutex_);
  // The predicate returns a connection queued before the call at once and ignores spurious
  // wake-ups.
  if (!kept_ready_.wait_for(lock, std::chrono::seconds(10), [this] { return !kept_.empty(); })) return {};
  base::UniqueFd fd = std::move(kept_.front());
  kept_.pop_front();
  return fd;
}

void FakeEngine::serve() {
  for (;;) {
    // Rebuilt each round because handle() may have reset listener_.
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    base::UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection) handle(std::move(connection));
  }
}

void FakeEngine::handle(base::UniqueFd connection) {
  std::string data;
  char buffer[4096];
  while (complete_request_size(data) == 0) {
    pollfd fds[2] = {{connection.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    const ssize_t n = ::recv(connection.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // A client that stops early is still recorded with what it sent, even nothing, and uses up one
    // scripted reply.
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }

  Reply reply;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the reply goes out, so a test that has its answer also finds the request.
    requests_.push_back(data);
    if (script_.empty()) {
      reply = no_content();
    } else {
      reply = std::move(script_.front());
      script_.pop_front();
    }
  }
  // Gone before the client can read the reply and connect again.
  if (reply.then_vanish) {
    listener_.reset();
    ::unlink(socket_path_.c_str());
  }
  send_bytes(connection.get(), reply.bytes);
  if (!reply.repeat.empty()) {
    std::lock_guard lock(mutex_);
    // The thread's closure owns the descriptor, so the connection closes once stream() has
    // returned and the closure is destroyed.
    streamers_.emplace_back([this, fd = std::move(connection), repeat = std::move(reply.repeat),
                             every = reply.every] { stream(fd.get(), repeat, every); });
    return;
  }
  std::lock_guard lock(mutex_);
  switch (reply.then) {
    case Reply::Then::close:
      break;
    case Reply::Then::keep:
      kept_.push_back(std::move(connection));
      kept_ready_.notify_all();
      break;
    case Reply::Then::hold:
      held_.push_back(std::move(connection));
      break;
  }
}

void FakeEngine::stream(int fd, const std::string& repeat, std::chrono::milliseconds every) {
  for (;;) {
    // Waiting for POLLOUT here, with MSG_DONTWAIT below, means a client that does not read cannot
    // block this thread beyond reach of the stop pipe.
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stop_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (fds[0].revents & (POLLERR | POLLHUP)) return;  // the client went
    const ssize_t n = ::send(fd, repeat.data(), repeat.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return;
    if (every.count() > 0) {
      pollfd stop{stop_read_.get(), POLLIN, 0};
      // Pauses on the stop pipe and not in a sleep, so destruction cuts even a long interval
      // short.
      if (::poll(&stop, 1, static_cast<int>(every.count())) > 0) return;
    }
  }
}

FullBacklog::FullBacklog()
    : directory_(socket_directory("velmo-backlog")),
      socket_path_(directory_ + "/engine.sock"),
      listener_(listen_on(socket_path_, 0)) {
  // Connect without waiting until the kernel refuses more.
  const sockaddr_un address = address_of(socket_path_);
  for (;;) {
    // Non-blocking, so a full queue shows as EAGAIN where a blocking connect would hang the
    // constructor.
    base::UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      if (errno == EAGAIN) break;
      throw std::runtime_error("cannot fill the backlog of " + socket_path_);
    }
    waiting_.push_back(std::move(client));
  }
}

FullBacklog::~FullBacklog() {
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

}  // namespace velmo::test
