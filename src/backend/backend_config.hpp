#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmo::backend {

// Settings of one backend start; each kind reads only its own fields.
struct BackendConfig {
  std::optional<double> cpus;          // docker: CPUs (NanoCpus = cpus * 1e9), 0.5 when absent
  std::string shell;                   // plain: program to run when not empty
  std::string working_directory;       // plain: start directory when not empty
  std::optional<std::string> image;    // docker: "ubuntu:24.04" when absent
  std::optional<std::string> memory;   // docker: "256m" when absent
  float font_size = 0.0f;              // plain: pixel size of a cell at start
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<bool> network;         // docker: "bridge" when true, "none" otherwise
};

}  // namespace velmo::backend
