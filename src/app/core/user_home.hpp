// The current user's home folder and the tool's own folder inside it.
#pragma once

#include <string>

namespace pelmo::app {

// The current user's home folder, or "root" when the account cannot be found.
// (Not called GetUserName: the Windows headers make that name a macro.)
std::string GetUserHome();

// "%v/Desktop/Pelmo检测" with the user home.
std::string HomeFolder(const std::string& user_home);

}  // namespace pelmo::app
