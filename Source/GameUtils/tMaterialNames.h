#pragma once

// Names the game looks materials and their values up by, each spelled once. Collision materials are
// matched by the hash of their name, render materials are looked up by it; the water values are read
// and written on water materials.
namespace materialnames {

// ---- Collision materials ----
constexpr const char kWaterBox[] = "water_box";               // a water volume's box: the bike floats in it
constexpr const char kWorldLimitSoft[] = "world_limit_soft";  // soft world limit: pushes the bike back
constexpr const char kWorldLimitHard[] = "world_limit_hard";  // hard world limit: stops the bike

// ---- Render materials ----
constexpr const char kSunlightStreak[] = "SunlightStreak"; // the sun's light streaks

// ---- Values of a water material ----
constexpr const char kBaseColor[] = "basecolor";           // surface colour; its fourth component is the wave height
constexpr const char kSubstanceColor[] = "substanceColor"; // colour of the water's body
constexpr const char kSubstancePow[] = "substancePow";     // how fast the body's colour builds with depth
constexpr const char kSubstanceMul[] = "substanceMul";     // the body colour's fade
constexpr const char kRefraction[] = "refraction";         // refraction strength

} // namespace materialnames
