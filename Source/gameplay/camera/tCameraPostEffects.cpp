#include "Source/gameplay/camera/tCameraObject.h"

#include "kz/base/kzString.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/system/kzServiceRegistry.h"

// The process-wide table of the cameras' post-effect materials, filled at the first world load.

namespace cam_effects {

constexpr uint32_t kMaterialNames[CameraObject::kPostEffectCount] = {
    2474804180u, 1144166784u, 4141797260u, 3371498361u, 3128286139u, 2938917621u, 3010730728u, 4125390410u,
    2771000574u, 2682779440u, 1437040834u, 3064893160u, 2398088148u, 4160131392u, 2054901938u, 4184611246u,
    1141818076u, 69488173u,   4273633226u, 667207333u,  2468491665u, 3150772555u, 2223840400u, 2298399245u,
};

kz::graphics::Material* g_postEffectMaterials[CameraObject::kPostEffectCount] = {};
bool g_postEffectsLoaded = false;

} // namespace cam_effects

uint32_t CameraObject::postEffectMaterialName(int32_t index)
{
    return index >= 0 && index < kPostEffectCount ? cam_effects::kMaterialNames[index] : 0;
}

void CameraObject::initPostEffectMaterials()
{
    if (cam_effects::g_postEffectsLoaded)
        return;
    auto* materials = kz::getService<kz::graphics::MaterialManager>();
    if (materials == nullptr)
        return;
    for (int32_t i = 0; i < kPostEffectCount; ++i)
        cam_effects::g_postEffectMaterials[i] = materials->getMaterial(kz::String(cam_effects::kMaterialNames[i], false));
    cam_effects::g_postEffectsLoaded = true;
}

// The table is a process global, given back here by hand: held in kz::Ref it would go back at
// the process's exit, after the material manager.
void CameraObject::releasePostEffectMaterials()
{
    for (kz::graphics::Material*& material : cam_effects::g_postEffectMaterials) {
        if (material != nullptr)
            material->release();
        material = nullptr;
    }
    cam_effects::g_postEffectsLoaded = false;
}

kz::graphics::Material* CameraObject::getDefaultPostEffectMaterial()
{
    return cam_effects::g_postEffectMaterials[0];
}

kz::graphics::Material* CameraObject::getPostEffectMaterial(uint32_t index)
{
    return index < static_cast<uint32_t>(kPostEffectCount) ? cam_effects::g_postEffectMaterials[index] : cam_effects::g_postEffectMaterials[0];
}
