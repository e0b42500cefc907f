#pragma once
// Placeholder until the FreeType glyph cache lands.
