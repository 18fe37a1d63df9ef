/*
 * Holds the one table that ties run names and button texts to check actions; the lookup and the
 * list of names both read it.
 */
#include "app/core/button_actions.hpp"

namespace pelmo::app {

const std::array<ButtonAction, 10>& Buttons() {
  // Built on the first call and kept, so the returned reference stays valid. The row order is also
  // the order in which ButtonNames lists the names.
  static const std::array<ButtonAction, 10> buttons = {{
      {"ping", &Texts::ping_btn_t, [](const AppInfo& a) { a.pingCheck(); }},
      {"web", &Texts::web_btn_t, [](const AppInfo& a) { a.webCheck(); }},
      {"ip", &Texts::ip_btn_t, [](const AppInfo& a) { a.webForIPCheck(); }},
      {"down", &Texts::down_btn_t, [](const AppInfo& a) { a.downCheck(); }},
      {"dns", &Texts::DNS_btn_t, [](const AppInfo& a) { a.dnsClear(); }},
      {"proxy", &Texts::py_btn_t, [](const AppInfo& a) { a.ProxyClearFunc(); }},
      {"disk", &Texts::check_disk_btn, [](const AppInfo& a) { a.diskCheckfuc(); }},
      {"pid", &Texts::pid_btn_t, [](const AppInfo& a) { a.pidCheck(); }},
      {"dotnet", &Texts::dn_btn_t, [](const AppInfo& a) { a.dotNetCheckFunc(); }},
      {"auto", &Texts::auto_btn_t, [](const AppInfo& a) { a.Check(); }},
  }};
  return buttons;
}

// The match is exact and case-sensitive: "Ping" or an empty name gives nullopt.
std::optional<ButtonAction> FindButton(std::string_view run_name) {
  for (const auto& b : Buttons()) {
    if (b.run_name == run_name) return b;
  }
  return std::nullopt;
}

std::string ButtonNames() {
  std::string out;
  for (const auto& b : Buttons()) {
    if (!out.empty()) out += ", ";
    out += b.run_name;
  }
  return out;
}

}  // namespace pelmo::app
