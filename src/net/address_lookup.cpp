#include "net/address_lookup.hpp"

#include <thread>
#include <utility>

namespace pelmo::net {

AddressLookup::AddressLookup(std::string host, Resolver resolve) : shared_(std::make_shared<Shared>()) {
  std::thread([shared = shared_, host = std::move(host), resolve = std::move(resolve)] {
    Addresses got = resolve(host);
    const std::lock_guard lock(shared->mutex);
    shared->value = std::move(got);
    shared->done.notify_all();
  }).detach();
}

std::optional<AddressLookup::Addresses> AddressLookup::Wait(
    std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(shared_->mutex);
  if (!shared_->done.wait_until(lock, deadline, [&] { return shared_->value.has_value(); }))
    return std::nullopt;
  return shared_->value;
}

}  // namespace pelmo::net
