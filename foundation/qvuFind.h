#pragma once
// Searching wide text for a small set of characters, several characters per step.
#include <cstddef>

#include "foundation/qvText.h"

namespace qvx {

// The position of the first character at or after `from` that is one of `set`, or
// qvStringView::npos. Sets of up to four characters are compared eight characters at a time;
// larger sets fall back to a character-by-character search. An empty set finds nothing.
std::size_t qvFindAnyOf(qvStringView text, qvStringView set, std::size_t from = 0);

}  // namespace qvx
