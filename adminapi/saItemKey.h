#pragma once
// The key of the session's settings cache: a server's name, and for a group or user the pair of
// server and item name. Names compare as the service compares them (ASCII letters without regard
// to case), part by part, so no two pairs can meet in one key however their names are spelled.
#include <algorithm>

#include "foundation/qvText.h"

namespace qvx {

// Orders names as the service tells them apart: "CAROL" and "carol" are one name.
struct saNameLess {
    bool operator()(qvStringView a, qvStringView b) const noexcept {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char16_t x, char16_t y) { return AsciiLower(x) < AsciiLower(y); });
    }
};

struct saItemKey {
    qvString server;
    qvString item;
};

struct saItemKeyLess {
    bool operator()(const saItemKey& a, const saItemKey& b) const noexcept {
        const saNameLess less;
        if (less(a.server, b.server)) return true;
        if (less(b.server, a.server)) return false;
        return less(a.item, b.item);
    }
};

}  // namespace qvx
