#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/script/scene/kzScriptSceneApi.h"
#include "platform/sqbind/sqBindClass.h"

namespace kz::script {

// Meshes, materials, shaders and textures as references the engine keeps owning; scripts have no
// constructor for them.
void registerResourceClasses(sqvm::Vm& vm)
{
    using graphics::Material;
    using graphics::PolygonMesh;
    sqbind::ClassDef<PolygonMesh>(vm, "PolygonMesh", nullptr, false).method("getMaterial", &PolygonMesh::getMaterial);
    sqbind::ClassDef<Material>(vm, "Material", nullptr, false).method("getShader", &Material::getShader);
    sqbind::ClassDef<graphics::Shader>(vm, "Shader", nullptr, false);
    sqbind::ClassDef<graphics::Texture>(vm, "Texture", nullptr, false);
}

} // namespace kz::script
