#pragma once

// The sample bike model, built in code: the scene object the object library files under the bike's
// default model id, with the bike's and the rider's rigid bodies, the front light and the
// constraints that hold them together. trackgen writes it into kSampleBikeFile with the engine's
// object writer; the tests read the written file back.

#include "kz/base/kzVector3.h"
#include "tools/bikegen/MeshFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kz {
class BaseObject;
}

namespace bikegen {

// The object library's id of the model and the file that holds it, below the data folder.
constexpr uint32_t kSampleBikeModelId = 0x813495C6;
constexpr const char* kSampleBikeFile = "objects/bike_sample/SceneObject.scn";

// One rigid body of the model: a box (radius 0) or a sphere, placed unturned except for the
// wheels, whose local y axis is the axle.
struct PartSpec {
    const char* name;
    kz::Vector3<float> position;
    kz::Vector3<float> halfExtents;
    float radius;
    float mass;
    bool wheel;
    // Under "RiderDummy" rather than "BikeDummy".
    bool rider;
};

// The constraint kinds the model uses, as the constraints report them.
enum class JointKind : uint8_t { Spring = 0, Hinge = 2, Generic = 3 };

// One constraint of the scene object's list: the two parts it joins and the world point where it
// holds them (each part's anchor is that point in its own space).
struct JointSpec {
    const char* name;
    JointKind kind;
    const char* first;
    const char* second;
    kz::Vector3<float> point;
};

const std::vector<PartSpec>& sampleBikeParts();
const std::vector<JointSpec>& sampleBikeJoints();
// The front light under "BikeDummy".
constexpr const char* kFrontLightName = "frontlight_spot";

// The object files of the parts' meshes, one per part in the order of sampleBikeParts: the part's
// box or sphere in the part's material (the frame, the tyres, gloves and boots, the rider's suit,
// the helmet).
const std::vector<SolidFile>& sampleBikeMeshFiles();
// The name of the mesh object that shows a part: a child of the part's body, named after the part.
std::string meshNameOf(const char* partName);

// The model's scene object ("SceneObject") with one reference for the caller, each part's body
// holding its mesh object. The physics object kinds must be registered.
kz::BaseObject* buildSampleBike();

} // namespace bikegen
