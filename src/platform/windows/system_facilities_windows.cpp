/*
 * Bundles the Windows facilities into one object that holds them by value and hands out
 * references, so what registry() and its siblings return stays valid only while the object from
 * MakeSystemFacilities lives.
 */
#include "platform/windows/windows_facilities.hpp"

namespace pelmo::platform {
namespace {

class WindowsSystem final : public SystemFacilities {
 public:
  Registry& registry() override { return registry_; }
  Drives& drives() override { return drives_; }
  Processes& processes() override { return processes_; }
  CommandRunner& commands() override { return commands_; }
  HostInfo& host() override { return host_; }

 private:
  win::WinRegistry registry_;
  win::KernelDrives drives_;
  win::ToolhelpProcesses processes_;
  win::PipeRunner commands_;
  win::WinHost host_;
};

}  // namespace

std::unique_ptr<SystemFacilities> MakeSystemFacilities() { return std::make_unique<WindowsSystem>(); }

}  // namespace pelmo::platform
