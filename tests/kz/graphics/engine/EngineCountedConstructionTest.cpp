#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kz/base/kzRef.h"
#include "kz/graphics/engine/kzActorObject.h"
#include "kz/graphics/engine/kzInstanceObject.h"
#include "kz/graphics/engine/kzMeshObjectDecalContainer.h"
#include "kz/graphics/engine/kzMorphMap.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/kzBillboardMesh.h"
#include "kz/graphics/kzBillboardMeshContainer.h"
#include "kz/graphics/kzCollisionMesh.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"

namespace {

using kz::Ref;
using kz::ReferenceCounted;

Ref<ReferenceCounted> made(ReferenceCounted* object)
{
    return Ref<ReferenceCounted>::adopt(object);
}

// The counted classes of the graphics modules, each made as its owners make it: the new object
// holds its creator's reference and no other, so the holder's one release frees it (LeakSanitizer
// reports any reference left over). The shader renderers are checked through their factories in
// ShaderPassFrameworkTest.
TEST(CountedConstruction, GraphicsObjectsAreBornWithTheirCreatorsReference)
{
    using namespace kz::graphics;
    using namespace kz::graphics::engine;
    const std::vector<std::pair<std::string, Ref<ReferenceCounted>>> objects = {
        {"ActorObject", made(new ActorObject())},
        {"BillboardMesh", made(new BillboardMesh(4))},
        {"BillboardMeshContainer", made(new BillboardMeshContainer())},
        {"CollisionMesh", made(new kz::physics::CollisionMesh())},
        {"InstanceObject::Override", made(new InstanceObject::Override())},
        {"Material", made(new Material())},
        {"MeshObjectDecalContainer", made(new MeshObjectDecalContainer())},
        {"MorphMap", made(new MorphMap())},
        {"PolygonMesh", made(new PolygonMesh())},
        {"PolygonMeshContainer", made(new PolygonMeshContainer())},
        {"ShaderData", made(new ShaderData())},
        {"Texture", made(new Texture(TextureStorageCpu, "counted", 4, 4, 0, nullptr, 0, 1))},
    };
    for (const auto& [name, object] : objects) {
        SCOPED_TRACE(name);
        EXPECT_EQ(object->getReferenceCount(), 1);
    }
    // An actor's animation player is its own until a copy shares it.
    auto* actor = static_cast<ActorObject*>(objects[0].second.get());
    EXPECT_EQ(actor->getAnimationControl()->getReferenceCount(), 1);
    Ref<kz::BaseObject> copy = Ref<kz::BaseObject>::adopt(actor->clone(false, 0));
    EXPECT_EQ(static_cast<ActorObject*>(copy.get())->getAnimationControl(), actor->getAnimationControl());
    EXPECT_EQ(actor->getAnimationControl()->getReferenceCount(), 2);
}

} // namespace
