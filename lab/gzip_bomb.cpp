/*
 * Deflates zeros as a stream, feeding the same 1 MiB block again and again, so memory use follows
 * the compressed size and not `size`. The result is empty if zlib cannot start.
 */
#include "gzip_bomb.hpp"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace pelmo::lab {

std::string GzipOfZeros(std::uint64_t size) {
  z_stream z{};
  // 15 window bits plus 16: a gzip header and trailer instead of zlib's.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::vector<unsigned char> zeros(1 << 20, 0);
  std::vector<unsigned char> out(1 << 16);
  std::string gz;
  std::uint64_t left = size;
  int flush = Z_NO_FLUSH;
  do {
    const auto take = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
    z.next_in = zeros.data();
    z.avail_in = take;
    left -= take;
    // The last block carries Z_FINISH, so a size of 0 still makes one pass and yields a complete
    // gzip stream.
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer may mean more is pending, so deflate runs again before new input.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      (void)deflate(&z, flush);
      gz.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  (void)deflateEnd(&z);
  return gz;
}

}  // namespace pelmo::lab
