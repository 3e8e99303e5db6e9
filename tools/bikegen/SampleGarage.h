#pragma once

// The sample garage, built in code: the garage scene with its rider and bike places and its
// highlight spot, the garage rider with a bind place for every rider-gear slot of the sample
// items, and the locked-bike placeholder. trackgen writes each into its file with the engine's
// object writer; the object library files them under the ids the garage creates them by.

#include "tools/bikegen/MeshFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kz {
class BaseObject;
}

namespace bikegen {

// One garage object: the library id, its file below the data folder and how it is built.
struct GarageObjectSpec {
    uint32_t id;
    const char* file;
    kz::BaseObject* (*build)();
};

constexpr uint32_t kGarageSceneId = 0x9f3da429u;
constexpr uint32_t kGarageRiderId = 0xa039d0c8u;
constexpr uint32_t kLockedBikeId = 0x1d64edb3u;
// Bike places "BIKE_0_POS" .. in the scene, in a row along x.
constexpr int kGarageBikePlaces = 4;

// The scene, the rider and the placeholder.
const std::vector<GarageObjectSpec>& sampleGarageObjects();
// The object files of their meshes.
const std::vector<SolidFile>& sampleGarageMeshFiles();
// The bind places of the rider: the "bindname" of every rider-gear slot of data/pack0/items.xml.
const std::vector<const char*>& sampleRiderBindPlaces();
// The height of a bind place on the sample rider (metres above the floor).
float sampleRiderBindHeight(const std::string& place);

} // namespace bikegen
