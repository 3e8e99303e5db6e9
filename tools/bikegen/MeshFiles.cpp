/*
 * Turns a solid into the bytes of an object file and into the scene object that names such a file.
 * A positive radius makes the solid a sphere, anything else a box. Both functions take their
 * bounds from one helper, so file and object agree when given the same solid.
 */
#include "tools/bikegen/MeshFiles.h"

#include "tools/objectfiles/ObjectFile.h"

namespace bikegen {
namespace {

using Vec = kz::Vector3<float>;

// About how many units one texture repeat covers on a box's face.
constexpr float kTextureRepeat = 2.0f;
constexpr int kSphereRings = 12;
constexpr int kSphereSegments = 24;

Vec halfSizeOf(const Solid& solid)
{
    return solid.radius > 0.0f ? Vec(solid.radius, solid.radius, solid.radius) : solid.halfExtents;
}

} // namespace

std::string solidObjectFile(const Solid& solid, uint32_t materialId)
{
    const objectfiles::Mesh mesh = solid.radius > 0.0f
                                       ? objectfiles::sphereMesh(solid.radius, kSphereRings, kSphereSegments, false)
                                       : objectfiles::boxMesh(solid.halfExtents, kTextureRepeat);
    const Vec half = halfSizeOf(solid);
    // Both layers share one mesh; the shadow layer differs in its material alone.
    return objectfiles::objectFile({{"visible", &mesh, materialId, half * -1.0f, half},
                                    {"shadow", &mesh, material::kShadowCaster, half * -1.0f, half}});
}

kz::BaseObject* makeSolidMeshObject(const char* name, const std::string& fileName, const Solid& solid)
{
    const Vec half = halfSizeOf(solid);
    return objectfiles::makeMeshObject(name, fileName, half * -1.0f, half);
}

} // namespace bikegen
