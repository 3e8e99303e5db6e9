#pragma once

namespace kz::graphics::engine {

// Registers the kinds the graphics engine builds, among them DummyObject (1), MeshObject (2),
// BoneObject (6), ActorObject (7), InstanceObject (8), ParticleEmitterObject (9), RibbonObject (10),
// SceneObject (13), SerializedObject (15), ScriptObject (16), SingleBillboardSceneObject (20) and
// BillboardSetObject (21).
void registerSceneObjectKinds();

} // namespace kz::graphics::engine
