/*
 * Provides what script scene tests share: a sandbox machine wired to a script context, and a
 * helper that makes named dummies. The constructor registers object kinds, context and scene group
 * first, then creates the machine and lets it register its interface.
 */
#pragma once

#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/kzScriptObject.h"
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "kz/script/scene/kzScriptSceneApi.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/kz/script/ScriptTestMachine.h"

#include <memory>

namespace scenetest {

// A sandbox machine with the whole interface, the scene group included, and the process's script
// context record; the machine goes before the context.
struct SceneMachine {
    SceneMachine()
    {
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerService(&m_context, kz::ServiceCurrentContext);
        kz::script::registerSceneApi();
        m_machine = std::make_unique<kz::SquirrelVirtualMachine>(scripttest::longRuns(m_files.settings()));
        m_machine->registerApi();
    }
    ~SceneMachine()
    {
        // Members are destroyed only after this body ends, so without the explicit reset the
        // context would be unregistered while the machine still exists.
        m_machine.reset();
        kz::unregisterService(kz::ServiceCurrentContext);
    }

    kz::ServiceRegistry m_services;
    scripttest::ScriptFiles m_files;
    kz::CurrentContext m_context;
    std::unique_ptr<kz::SquirrelVirtualMachine> m_machine;
};

// The caller owns the new object's reference and must release it, also after handing it to a
// parent with addChild.
inline kz::graphics::engine::DummyObject* namedDummy(const char* name, const kz::Vector3<float>& position = kz::Vector3<float>())
{
    auto* object = new kz::graphics::engine::DummyObject();
    object->setName(kz::HashKey(name, true));
    object->setPosition(position);
    return object;
}

} // namespace scenetest
