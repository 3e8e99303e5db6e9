#pragma once

// What the sample content is drawn with: boxes and spheres as object files and the mesh objects
// that show them. Every solid is centred on its mesh object's origin, so that a mesh object placed
// as a child of a rigid body at the body's origin covers the body's shape and moves with it.

#include "kz/base/kzVector3.h"

#include <cstdint>
#include <string>

namespace kz {
class BaseObject;
}

namespace bikegen {

// A box (radius 0) of the half extents, or a sphere of the radius.
struct Solid {
    kz::Vector3<float> halfExtents;
    float radius = 0.0f;
};

// An object file to write: its name below the data folder, its solid and its material.
struct SolidFile {
    std::string file;
    Solid solid;
    uint32_t material = 0;
};

// The object library's materials of the sample content, on the plain G-buffer program (the
// shadow caster on the shadow program), named by their ids in decimal as the library names its
// materials.
namespace material {
constexpr uint32_t kGround = 2010;
constexpr uint32_t kRamp = 2011;
constexpr uint32_t kCrate = 2012;
constexpr uint32_t kGate = 2013;
constexpr uint32_t kBanner = 2014;
constexpr uint32_t kHelper = 2015;
constexpr uint32_t kBikeFrame = 2020;
constexpr uint32_t kRubber = 2021;
constexpr uint32_t kRiderSuit = 2022;
constexpr uint32_t kHelmet = 2023;
constexpr uint32_t kShadowCaster = 2030;
} // namespace material

// The object file of the solid: a "visible" layer (drawn into the G-buffer) in the material and a
// "shadow" layer with the shadow caster, both the same mesh with outward normals and a texture
// that repeats about every two units along a box's faces. Empty when it cannot be written.
std::string solidObjectFile(const Solid& solid, uint32_t materialId);

// A mesh object named `name` showing the solid's object file `fileName` (below the data folder);
// the file is not read here. One reference for the caller.
kz::BaseObject* makeSolidMeshObject(const char* name, const std::string& fileName, const Solid& solid);

} // namespace bikegen
