/*
 * Opens the master, unlocks and opens its slave, then sets the size and input mode. Each
 * descriptor goes straight into the pair, so an early error return closes whatever is already
 * open.
 */
#include "backend/pty/pty_pair.hpp"

#include "backend/io_error.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

namespace velmo::backend {
namespace {

// Reads errno while the return value is built, before the caller's descriptors are closed and can
// change it.
std::unexpected<std::string> os_failure() { return std::unexpected(os_error_text(errno)); }

// Older C libraries may drop O_CLOEXEC from posix_openpt; set it afterwards then.
bool ensure_cloexec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0) return false;
  return (flags & FD_CLOEXEC) != 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

}  // namespace

int apply_window_size(int fd, const PtyWindowSize& size) noexcept {
  winsize ws{};
  ws.ws_row = size.rows;
  ws.ws_col = size.cols;
  // Widened first, since 65535 * 65535 would overflow int; the cast then wraps, so 300 columns of
  // 250 pixels give 75000 - 65536 = 9464.
  ws.ws_xpixel = static_cast<std::uint16_t>(std::uint32_t{size.cols} * size.cell_width);
  ws.ws_ypixel = static_cast<std::uint16_t>(std::uint32_t{size.rows} * size.cell_height);
  return ::ioctl(fd, TIOCSWINSZ, &ws) == 0 ? 0 : errno;
}

std::expected<PtyPair, std::string> open_pty_pair(const PtyWindowSize& size) {
  PtyPair pair;
  pair.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.master || !ensure_cloexec(pair.master.get())) return os_failure();
  // The slave cannot be opened until the master is unlocked.
  if (::grantpt(pair.master.get()) != 0 || ::unlockpt(pair.master.get()) != 0) return os_failure();

  char slave_name[128];
  if (const int err = ::ptsname_r(pair.master.get(), slave_name, sizeof slave_name); err != 0)
    return std::unexpected(os_error_text(err));
  pair.slave.reset(::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.slave) return os_failure();

  if (const int err = apply_window_size(pair.master.get(), size); err != 0)
    return std::unexpected(os_error_text(err));

  termios attrs{};
  if (::tcgetattr(pair.slave.get(), &attrs) == 0) {
    // Lets line editing in the kernel erase a whole UTF-8 character instead of one byte.
    attrs.c_iflag |= IUTF8;
    (void)::tcsetattr(pair.slave.get(), TCSANOW, &attrs);
  }
  return pair;
}

}  // namespace velmo::backend
