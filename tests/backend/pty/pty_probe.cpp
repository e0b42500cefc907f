// Reports what a program started on a pseudo-terminal sees of itself: its
// arguments, window size, UTF-8 input mode, working directory, session, controlling terminal,
// open descriptors and environment. Sends one report at start and one more
// for every 'r' it reads; ends on 'q' or end of input.

#include <dirent.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::vector<int> open_descriptors() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != dirfd(dir)) fds.push_back(fd);
  }
  closedir(dir);
  return fds;
}

void report(int argc, char** argv) {
  std::string out = "PROBE-BEGIN\n";
  out += "argc " + std::to_string(argc) + "\n";
  out += std::string("argv0 ") + argv[0] + "\n";
  winsize ws{};
  if (ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0)
    out += "winsize " + std::to_string(ws.ws_row) + " " + std::to_string(ws.ws_col) + " " +
           std::to_string(ws.ws_xpixel) + " " + std::to_string(ws.ws_ypixel) + "\n";
  termios attrs{};
  if (tcgetattr(STDIN_FILENO, &attrs) == 0) out += "iutf8 " + std::to_string((attrs.c_iflag & IUTF8) != 0) + "\n";
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) out += std::string("cwd ") + cwd + "\n";
  out += "session_leader " + std::to_string(getsid(0) == getpid()) + "\n";
  out += "controlling_tty " + std::to_string(tcgetsid(STDIN_FILENO) == getpid()) + "\n";
  out += "foreground " + std::to_string(tcgetpgrp(STDIN_FILENO) == getpgrp()) + "\n";
  out += "fds";
  for (int fd : open_descriptors()) out += " " + std::to_string(fd);
  out += "\n";
  // Ignored and blocked signals, as the hexadecimal masks the kernel shows.
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::strncmp(line, "SigIgn:", 7) == 0 || std::strncmp(line, "SigBlk:", 7) == 0) {
        std::string name(line, 6);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value(line + 7);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t\n") + 1);
        out += name + " " + value + "\n";
      }
    }
    std::fclose(status);
  }
  for (char** e = environ; *e != nullptr; ++e) out += std::string("env ") + *e + "\n";
  out += "PROBE-END\n";
  (void)!write(STDOUT_FILENO, out.data(), out.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Single bytes, unechoed, so that requests do not show up in the reports.
  termios attrs{};
  if (tcgetattr(STDIN_FILENO, &attrs) == 0) {
    attrs.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    attrs.c_cc[VMIN] = 1;
    attrs.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &attrs);
  }
  report(argc, argv);
  char c = 0;
  while (read(STDIN_FILENO, &c, 1) == 1) {
    if (c == 'q') break;
    if (c == 'r') report(argc, argv);
  }
  return 0;
}
