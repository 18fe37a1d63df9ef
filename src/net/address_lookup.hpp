// A name's address list, asked on a thread of its own so that a resolver that
// does not answer costs the caller no more than its own deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace pelmo::net {

// Starts `resolve(host)` on a detached thread at construction. A resolver
// call (getaddrinfo) cannot be stopped, so one that does not answer in time
// is left to finish alone: the thread owns everything it uses (the host, the
// resolver and the shared answer slot), never the caller's state. Copies
// share the one answer; Wait may be called from any thread, any number of
// times.
class AddressLookup {
 public:
  using Addresses = Result<std::vector<std::string>>;
  using Resolver = std::function<Addresses(const std::string&)>;

  AddressLookup(std::string host, Resolver resolve);

  // The answer, or nullopt when the resolver has not answered by `deadline`.
  std::optional<Addresses> Wait(std::chrono::steady_clock::time_point deadline) const;

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Addresses> value;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace pelmo::net
