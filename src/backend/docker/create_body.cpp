/*
 * Fills a fixed JSON template from the config, putting a default in place of each absent field and
 * converting the memory text and CPU count to the integers the engine takes. An empty config
 * yields 268435456 bytes of memory, 500000000 billionths of a CPU and network mode "none".
 */
#include "backend/docker/create_body.hpp"

#include "backend/docker/limits.hpp"

#include <fmt/format.h>

namespace velmo::backend::docker {

std::string create_body(const BackendConfig& config) {
  // A view into the config or into a constant, so no text is copied; the config must outlive the
  // formatting below.
  const std::string_view image = config.image ? std::string_view(*config.image) : kDefaultImage;
  const std::string_view memory = config.memory ? std::string_view(*config.memory) : kDefaultMemory;
  // An absent setting counts as false: a container gets a network when the config asks for one.
  const std::string_view network = config.network.value_or(false) ? "bridge" : "none";
  // The image and mode go in unescaped: the values this system passes need none.
  return fmt::format(
      "{{\n"
      "                    \"Image\": \"{}\",\n"
      "                    \"Cmd\": [\"/bin/bash\"],\n"
      "                    \"Tty\": true,\n"
      "                    \"OpenStdin\": true,\n"
      "                    \"StdinOnce\": false,\n"
      "                    \"AttachStdin\": true,\n"
      "                    \"AttachStdout\": true,\n"
      "                    \"AttachStderr\": true,\n"
      "                    \"Env\": [\"TERM=xterm-256color\", \"COLORTERM=truecolor\"],\n"
      "                    \"HostConfig\": {{\n"
      "                        \"Memory\": {},\n"
      "                        \"NanoCpus\": {},\n"
      "                        \"NetworkMode\": \"{}\"\n"
      "                    }}\n"
      "                }}",
      image, parse_memory_limit(memory), nano_cpus(config.cpus), network);
}

}  // namespace velmo::backend::docker
