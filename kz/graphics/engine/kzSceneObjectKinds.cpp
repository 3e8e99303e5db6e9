/*
 * Ties each object type number to a function that creates an object of that class. The makers take
 * no arguments and return a new object as a BaseObject pointer, still with its constructor's
 * defaults. registerSceneObjectKinds hands their addresses to ObjectFactory, so it has to run
 * before the factory is asked for one of these kinds.
 */
#include "kz/graphics/engine/kzSceneObjectKinds.h"

#include "kz/graphics/engine/kzActorObject.h"
#include "kz/graphics/engine/kzBakedMeshObject.h"
#include "kz/graphics/engine/kzBillboardSceneObject.h"
#include "kz/graphics/engine/kzBoneObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzDecalPolygonObject.h"
#include "kz/graphics/engine/kzInstanceObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzRibbonObject.h"
#include "kz/graphics/engine/kzScriptObject.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"

namespace kz::graphics::engine {

namespace {

// C++ gives no way to take a constructor's address, so each class needs a small function like this
// one to be registered.
BaseObject* makeDummy()
{
    return new DummyObject();
}

BaseObject* makeMesh()
{
    return new MeshObject();
}

BaseObject* makeBakedMesh()
{
    return new BakedMeshObject();
}

BaseObject* makeBone()
{
    return new BoneObject();
}

BaseObject* makeLight()
{
    return new LightObject();
}

BaseObject* makeCamera()
{
    return new Camera();
}

// The SceneObject constructor sets its own type, OBJECT_TYPE_SCENE, which has to match the number
// this maker is registered under.
BaseObject* makeScene()
{
    return new SceneObject();
}

BaseObject* makeActor()
{
    return new ActorObject();
}

BaseObject* makeInstance()
{
    return new InstanceObject();
}

BaseObject* makeSerialized()
{
    return new SerializedObject();
}

BaseObject* makeScript()
{
    return new ScriptObject();
}

BaseObject* makeDecalPolygon()
{
    return new DecalPolygonObject();
}

BaseObject* makeParticleEffector()
{
    return new ParticleEffectorObject();
}

BaseObject* makeParticleEmitter()
{
    return new ParticleEmitterObject();
}

// A new ribbon is white, with a life of 10 and no texture, until read or setTexture changes that.
BaseObject* makeRibbon()
{
    return new RibbonObject();
}

BaseObject* makeSingleBillboard()
{
    return new SingleBillboardSceneObject();
}

BaseObject* makeBillboardSet()
{
    return new BillboardSetObject();
}

} // namespace

// A new kind needs its header, a maker above and a line here. All makers share one signature, so
// the compiler does not notice a number paired with the wrong maker: swapping makeMesh and
// makeBakedMesh would still build.
void registerSceneObjectKinds()
{
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_DUMMY, makeDummy);
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_MESH, makeMesh);
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_LIGHT, makeLight);
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_CAMERA, makeCamera);
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_BAKED_MESH, makeBakedMesh);
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_BONE, makeBone);
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_ACTOR, makeActor);
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_INSTANCE, makeInstance);
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_SCENE, makeScene);
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_SCRIPT, makeScript);
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_SERIALIZED, makeSerialized);
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_DECAL_POLYGON, makeDecalPolygon);
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_PARTICLE_EFFECTOR, makeParticleEffector);
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_PARTICLE_EMITTER, makeParticleEmitter);
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_RIBBON, makeRibbon);
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_SINGLE_BILLBOARD, makeSingleBillboard);
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_BILLBOARD_SET, makeBillboardSet);
}

} // namespace kz::graphics::engine
