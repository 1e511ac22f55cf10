#pragma once
// nlohmann/json for the tool. GCC 12 reports some of the library's own code as possible null
// dereferences once it is inlined into ours (false positives of its optimiser); they are
// silenced for the library's code only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <nlohmann/json.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
