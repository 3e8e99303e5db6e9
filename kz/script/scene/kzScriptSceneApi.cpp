/*
 * Connects the scene classes, globals and constants to the script machines, and keeps the refusal
 * text that bound functions leave for their thunk. Start-up installs a registrar, through which a
 * machine receives the whole group in one fixed order. During a call the refusal slot carries an
 * error from deep inside a function back to the thunk, which empties it before and after.
 */
#include "kz/script/scene/kzScriptSceneApi.h"

#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "kz/script/scene/kzScriptSceneBind.h"

#include <cstdint>

namespace kz::script {

namespace {

// Stores the pointer without copying the text, so whatever is passed to refuse must outlive the
// call; string constants do.
thread_local const char* t_refusal = nullptr;

// Values repeat between families: 1 is OBJECT_TYPE_GRAPHICS, OBJECT_TYPE_DUMMY and
// OBJECT_TYPE_BULLET, so a number has meaning only within its own group.
struct Constant {
    const char* m_name;
    std::int32_t m_value;
};

// In the order scripts have always seen them registered.
constexpr Constant kConstants[] = {
    {"OBJECT_TYPE_GRAPHICS", 1},
    {"OBJECT_TYPE_COLLISION", 2},
    {"OBJECT_TYPE_PHYSICS", 3},
    {"OBJECT_TYPE_UNKNOWN", 0},
    {"OBJECT_TYPE_DUMMY", 1},
    {"OBJECT_TYPE_MESH", 2},
    {"OBJECT_TYPE_LIGHT", 3},
    {"OBJECT_TYPE_CAMERA", 4},
    {"OBJECT_TYPE_SPECIALIZED", 5},
    {"OBJECT_TYPE_BONE", 6},
    {"OBJECT_TYPE_ACTOR", 7},
    {"OBJECT_TYPE_INSTANCE", 8},
    {"OBJECT_TYPE_PARTICLE_EMITTER", 9},
    {"OBJECT_TYPE_RIBBON", 10},
    {"OBJECT_TYPE_RIG", 11},
    {"OBJECT_TYPE_SOUND", 12},
    {"OBJECT_TYPE_SCENE", 13},
    {"OBJECT_TYPE_PARTICLE_EFFECTOR", 14},
    {"OBJECT_TYPE_SERIALIZED", 15},
    {"OBJECT_TYPE_SCRIPT", 16},
    {"OBJECT_TYPE_BAKED_MESH", 17},
    {"OBJECT_TYPE_BULLET", 1},
    {"OBJECT_TYPE_FORCE", 2},
    {"OBJECT_TYPE_CONSTRAINT", 3},
    {"MESH_LAYER_VISIBLE", 0},
    {"MESH_LAYER_SHADOW", 1},
    {"MESH_LAYER_MISC", 2},
    {"OBJECT_FLAG_NONE", 0},
    {"OBJECT_FLAG_EULER_ROTATION", 4},
    {"OBJECT_FLAG_ANIMATED", 8},
    {"OBJECT_FLAG_MANAGED", 16},
    {"OBJECT_FLAG_HIDE", 32},
    {"OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN", 64},
    {"OBJECT_FLAG_DO_NOT_TRANSFORM", 128},
    {"OBJECT_FLAG_INSTANCED", 256},
    {"OBJECT_FLAG_NO_CONTACT_RESPONSE", 512},
    {"OBJECT_FLAG_ALPHA_BLENDED", 1024},
};

static_assert(OBJECT_TYPE_SCRIPT == 16 && OBJECT_FLAG_ALPHA_BLENDED == 1024 && OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN == 64,
              "the script constants are the engine's numbers");

} // namespace

void refuse(const char* text)
{
    // The first refusal of a call wins, so a later check cannot hide the original cause.
    if (t_refusal == nullptr)
        t_refusal = text;
}

const char* takeRefusal()
{
    // Reading also empties the slot. Thunks use this before a call to drop a leftover text, and
    // after it to collect a new one.
    const char* refusal = t_refusal;
    t_refusal = nullptr;
    return refusal;
}

void registerSceneConstants(sqvm::Vm& vm)
{
    for (const Constant& constant : kConstants)
        sqbind::bindConstant(vm, constant.m_name, constant.m_value);
}

void registerObjectApi(SquirrelVirtualMachine& machine)
{
    sqvm::Vm& vm = machine.getVm();
    registerSceneGlobals(vm);
    registerSceneConstants(vm);
    registerBaseObjectClasses(vm);
    registerResourceClasses(vm);
    registerOctreeClasses(vm);
}

void releaseSceneApi()
{
    destroyScriptMadeItems();
}

void registerSceneApi()
{
    // The destruction notice goes in before the registrar, so no machine set up through it can
    // hand out references that miss an object's end.
    watchSceneObjects();
    setObjectApiRegistrar(registerObjectApi);
}

} // namespace kz::script

bool sqbind::Result<kz::script::OwnedLinkResult>::push(sqvm::Vm& vm, const kz::script::OwnedLinkResult& result)
{
    // A missing link is a valid result and becomes script null; otherwise the new instance takes
    // over the link.
    if (result.m_link == nullptr) {
        vm.pushNull();
        return true;
    }
    return kz::script::pushOwned(vm, "AnimationValueLink", result.m_link);
}
