// Text items in one line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmo {

// The items in order with `separator` between them ("a, b, c"); empty for
// no items. A separator goes before an item only once the text so far is
// not empty, so empty items at the front leave no separator behind.
std::string JoinList(const std::vector<std::string>& items, std::string_view separator = ", ");

}  // namespace pelmo
