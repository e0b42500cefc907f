#pragma once

#include "backend/backend.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::backend {

// Backend name -> kind. Names compare byte for byte: no trimming, no case folding.
class BackendRegistry {
 public:
  void insert(std::string name, std::unique_ptr<BackendFactory> factory);
  const BackendFactory* lookup(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<std::string, std::unique_ptr<BackendFactory>>> entries_;
};

// "plain" then "docker".
BackendRegistry build_backend_registry();

}  // namespace velmo::backend
