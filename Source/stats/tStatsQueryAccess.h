#pragma once

namespace kz::online {
class StatsQueryEngine;
}
namespace kz::system {
class Profile;
}

// What the statistics loaders ask of the online layer and the profile manager.
namespace stats_query {

// The statistics component's query engine; null before the component is made.
kz::online::StatsQueryEngine* engine();
// The active profile; null without a profile manager or a profile.
kz::system::Profile* activeProfile();
// The profile manager's answer; false without one.
bool activeProfileOnline();

} // namespace stats_query
