/*
 * Turns system error numbers into the backend's error value, and gives text for those and for the
 * two stream failures that carry no errno.
 */
#include "backend/io_error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace velmo::backend {

IoError IoError::from_errno(int err, std::size_t written) {
  IoError e;
  // POSIX lets the two names have different values, so both are tested; on Linux they are equal.
  e.kind = (err == EAGAIN || err == EWOULDBLOCK) ? IoErrorKind::would_block : IoErrorKind::os;
  e.os_error = err;
  e.bytes_written = written;
  return e;
}

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns a pointer that may or may not be `buf`.
  const char* text = strerror_r(err, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, err);
}

std::string IoError::message() const {
  switch (kind) {
    case IoErrorKind::write_zero:
      return "failed to write whole buffer";
    case IoErrorKind::unexpected_eof:
      return "failed to fill whole buffer";
    case IoErrorKind::would_block:
    case IoErrorKind::os:
      break;
  }
  return os_error_text(os_error);
}

}  // namespace velmo::backend
