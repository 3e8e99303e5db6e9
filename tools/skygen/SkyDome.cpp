/*
 * Builds a unit sphere mesh and packs it as one layer, bounded by the cube from -1 to 1.
 */
#include "tools/skygen/SkyDome.h"

#include "tools/objectfiles/ObjectFile.h"

namespace skygen {

std::string domeObjectFile()
{
    const objectfiles::Mesh dome = objectfiles::sphereMesh(1.0f, 16, 32, true);
    return objectfiles::objectFile(
        {{"visible", &dome, kSkyMaterialId, objectfiles::Vec(-1.0f, -1.0f, -1.0f), objectfiles::Vec(1.0f, 1.0f, 1.0f)}});
}

} // namespace skygen
