#pragma once

class btCollisionShape;
class btSoftBody;
struct btSoftBodyWorldInfo;

namespace kz {

class BulletShapeDesc;

namespace physics {

// Soft-body recipe, by the library shape's type: a convex hull or a triangle mesh gives a body
// over its points, a box a cloth patch over its x-z extent fixed at the four corners, a sphere a
// pressurised ellipsoid. Common: one material with the description's stiffness, bending links,
// cluster collisions, total mass `mass`. Built at the origin of its local frame. Null for any
// other shape type (and for a mesh without triangles).
btSoftBody* buildSoftBody(btSoftBodyWorldInfo& info, const btCollisionShape* shape, const BulletShapeDesc& desc,
                          float mass);

// Nodes per side of the cloth patch, and of the ellipsoid.
constexpr int kSoftPatchResolution = 8;
constexpr int kSoftEllipsoidNodes = 128;

} // namespace physics
} // namespace kz
