// The support bundle as the tool writes it: after every automatic check (with
// its card) and on its own from the command line. What goes in comes from the
// services; the bundle itself is written by bundle::WriteBundle.
#pragma once

#include <string>

#include "app/core/app_info.hpp"
#include "bundle/bundle.hpp"

namespace pelmo::app {

// The bundle's sources for this process: today's and yesterday's tool and
// support logs, the two configuration files, the secrets to hide, the product
// hosts, the version and the system's edition. `card` may be null (no check).
bundle::BundleSources BundleSourcesFor(const Services& env, const ResultCard* card);

// The bundle of an automatic check that has just shown `card`, with the
// system snapshot the check took (what the services' SupportBundle does).
Result<std::string> WriteBundleAfterCheck(const Services& env, const ResultCard& card);

// Writes the bundle through the services' SupportBundle (nothing when it is
// empty), then one tool-log line (Info with the path, or Error with the
// reason) and the note under the card in the interface language.
void SaveSupportBundle(const AppInfo& info, const ResultCard& card);

// The bundle on its own (--bundle): runs no check, takes the system snapshot
// anew, writes one tool-log line, and gives the path.
Result<std::string> WriteSupportBundleNow(const Services& env);

}  // namespace pelmo::app
