#include "glyph_cache/glyph_cache.hpp"
