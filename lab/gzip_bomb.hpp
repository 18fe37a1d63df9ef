// A small gzip stream that inflates to a large run of zero bytes.
#pragma once

#include <cstdint>
#include <string>

namespace pelmo::lab {

// The gzip encoding of `size` zero bytes (about a thousandth of `size`).
std::string GzipOfZeros(std::uint64_t size);

}  // namespace pelmo::lab
