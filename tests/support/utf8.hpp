#pragma once
// Encodes one Unicode scalar value as UTF-8, for tests that read cells back as text.

#include "base/utf8.hpp"

namespace velmo::test {

using base::append_utf8;

}  // namespace velmo::test
