/*
 * Bundles the POSIX facilities into one object. The accessors return references to its members, so
 * these are valid only while that object lives, and callers share any state a facility keeps, such
 * as the drive list.
 */
#include "platform/posix/posix_facilities.hpp"

namespace pelmo::platform {
namespace {

class PosixSystem final : public SystemFacilities {
 public:
  Registry& registry() override { return registry_; }
  Drives& drives() override { return drives_; }
  Processes& processes() override { return processes_; }
  CommandRunner& commands() override { return commands_; }
  HostInfo& host() override { return host_; }

 private:
  posix::NoRegistry registry_;
  posix::MountDrives drives_;
  posix::ProcProcesses processes_;
  posix::SpawnRunner commands_;
  posix::LinuxHost host_;
};

}  // namespace

std::unique_ptr<SystemFacilities> MakeSystemFacilities() { return std::make_unique<PosixSystem>(); }

}  // namespace pelmo::platform
