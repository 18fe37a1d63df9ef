// The ten buttons, top to bottom: their run-mode names, captions and actions.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/app_info.hpp"

namespace pelmo::app {

struct ButtonAction {
  std::string_view run_name;       // name used by --run
  std::string Texts::*caption;     // interface text of the caption
  void (*action)(const AppInfo&);  // what the press runs
};

// In window order: ping, web, ip, down, dns, proxy, disk, pid, dotnet, auto.
const std::array<ButtonAction, 10>& Buttons();

// The button of a run-mode name, or nullopt.
std::optional<ButtonAction> FindButton(std::string_view run_name);

// "ping, web, ip, down, dns, proxy, disk, pid, dotnet, auto"
std::string ButtonNames();

}  // namespace pelmo::app
