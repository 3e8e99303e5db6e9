#pragma once

// The sample effects the bike shows, built in code: small animated scene objects that the object
// library files under the ids the bike creates them by. trackgen writes each into its file with
// the engine's object writer; the tests read the written files back.

#include <cstdint>
#include <vector>

namespace kz {
class BaseObject;
}

namespace bikegen {

// One effect: a scene object named `name` whose one clip grows its child "puff" from scale 1 to
// `growth` in `seconds`.
struct EffectSpec {
    uint32_t id;
    const char* name;
    const char* file; // below the data folder
    float seconds;
    float growth;
};

// The smoke puff (0xDD7F2996) and the bail-out (0xA890C072).
const std::vector<EffectSpec>& sampleEffects();

// The effect's scene object with one reference for the caller.
kz::BaseObject* buildSampleEffect(const EffectSpec& effect);

} // namespace bikegen
