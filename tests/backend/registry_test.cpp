/*
 * Checks the registry that build_backend_registry returns: its size, the names lookup accepts, and
 * the availability its factories report. Each test builds its own registry, so no state passes
 * between tests. A lookup gives either null or a pointer to a factory, which the tests then
 * question through name() and is_available().
 */
#include "backend/registry.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace velmo::backend {
namespace {

using namespace std::string_view_literals;

TEST(BackendRegistry, HoldsExactlyPlainAndDocker) {
  const BackendRegistry registry = build_backend_registry();
  EXPECT_EQ(registry.size(), 2u);
}

TEST(BackendRegistry, LooksNamesUpByteForByte) {
  struct Row {
    std::string_view name;
    std::string_view expected_factory;  // empty: not found
  };
  // The NUL row needs its sv suffix: the literal then has 6 bytes, while a conversion from const
  // char* would stop at the NUL and look up the valid name "plain".
  const Row rows[] = {
      {.name = "plain", .expected_factory = "plain"},
      {.name = "docker", .expected_factory = "docker"},
      {.name = "Plain", .expected_factory = ""},
      {.name = "PLAIN", .expected_factory = ""},
      {.name = " plain", .expected_factory = ""},
      {.name = "plain ", .expected_factory = ""},
      {.name = "plai", .expected_factory = ""},
      {.name = "plainx", .expected_factory = ""},
      {.name = "Docker", .expected_factory = ""},
      {.name = "plain\0"sv, .expected_factory = ""},
      {.name = "", .expected_factory = ""},
  };
  const BackendRegistry registry = build_backend_registry();
  for (const Row& row : rows) {
    // The byte count tells apart names that print alike, such as "plain" and the row with a
    // trailing NUL.
    SCOPED_TRACE(::testing::Message() << "name \"" << row.name << "\" (" << row.name.size() << " bytes)");
    const BackendFactory* factory = registry.lookup(row.name);
    if (row.expected_factory.empty()) {
      EXPECT_EQ(factory, nullptr);
    } else {
      // Ends the test on null, since the next line dereferences the pointer.
      ASSERT_NE(factory, nullptr);
      EXPECT_EQ(factory->name(), row.expected_factory);
    }
  }
}

TEST(BackendRegistry, TwoRegistriesBehaveTheSame) {
  const BackendRegistry first = build_backend_registry();
  const BackendRegistry second = build_backend_registry();
  for (std::string_view name : {"plain"sv, "docker"sv}) {
    ASSERT_NE(first.lookup(name), nullptr);
    ASSERT_NE(second.lookup(name), nullptr);
    EXPECT_NE(first.lookup(name), second.lookup(name));  // each registry owns its factories
    EXPECT_EQ(first.lookup(name)->name(), second.lookup(name)->name());
  }
}

TEST(BackendRegistry, AvailabilityIsAlwaysABool) {
  const BackendRegistry registry = build_backend_registry();
  for (std::string_view name : {"plain"sv, "docker"sv}) {
    SCOPED_TRACE(name);
    const auto available = registry.lookup(name)->is_available();
    // Only an error fails here. A result that holds false passes, so no running engine is needed.
    EXPECT_TRUE(available.has_value()) << available.error();
  }
}

}  // namespace
}  // namespace velmo::backend
