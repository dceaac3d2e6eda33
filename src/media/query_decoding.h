#pragma once

// Decoding of the two query values that the local media endpoints read (`fileId`, `token`).
// Each "%XX" escape gives the one character U+00XX (so UTF-8 escapes give one character per byte;
// the result is never re-read as UTF-8), "+" gives a space, and anything that is not a complete
// escape is copied unchanged. Input and output are UTF-8 text.

#include <string>
#include <string_view>

namespace kolvane {

std::string decode_query(std::string_view raw);

}  // namespace kolvane
