#pragma once
// The container's resource limits as the engine takes them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmo::backend::docker {

// "256m", "1G", "1024k", "512": bytes. Never fails: the empty text and
// unreadable texts without a suffix give 256 MiB, an unreadable number
// before a suffix counts as 256. The product wraps modulo 2^64.
std::uint64_t parse_memory_limit(std::string_view text) noexcept;

// CPUs -> billionths of a CPU, truncated; NaN and negatives give 0, values
// beyond the range saturate. Absent means half a CPU.
std::uint64_t nano_cpus(std::optional<double> cpus) noexcept;

}  // namespace velmo::backend::docker
