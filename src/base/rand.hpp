// Random integers and short random texts for the per-call device value.
#pragma once

#include <cstdint>
#include <string>

namespace pelmo::base {

// An integer in [min, max); `max` must exceed `min` (otherwise `min`).
// Re-seeds the process-wide generator from the wall clock on every call.
std::int64_t RandInt(std::int64_t min, std::int64_t max);

// `randnums` characters of "abcdefghijklmnopqrstuvwxyz0123456789". The first
// character is never "a" and no character equals the one before it.
std::string RandStr(int randnums);

}  // namespace pelmo::base
