/*
 * Checks that switching a loaded scene between static and dynamic affects only the bodies that
 * were saved as dynamic. It writes a tree with one body of each sort to a scratch file, loads it
 * through a SerializedObject and switches that back and forth. The global file manager and the
 * working directory are set up for the load and put back at the end.
 */
#include "tests/support/PhysicsServicesFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/support/ScratchFolder.h"

namespace serializedbodies {

using kz::BaseObject;
using kz::BulletObject;
using kz::graphics::engine::SerializedObject;

TEST(SerializedBodies, DynamicContentSwitchesOnlyAuthoredDynamicBodies)
{
    physicstest::PhysicsServices physics;
    kz::graphics::engine::registerSceneObjectKinds();
    kz::registerPhysicsObjectKinds();
    kz::file::FileManager* saved = kz::file::g_fileManager;
    // A manager is made only if there is none yet. Otherwise files stays null, and the delete at
    // the end does nothing.
    kz::file::FileManager* files = saved != nullptr ? nullptr : kz::file::createFileManager();
    zvtest::ScratchFolder folder("bodies");
    const std::filesystem::path previous = std::filesystem::current_path();
    // The scene is loaded by its bare file name, so the scratch folder has to be the current one.
    std::filesystem::current_path(folder.root());

    auto* root = new kz::graphics::engine::DummyObject();
    BulletObject* authored = physicstest::makeBox(kz::Vector3<float>(0, 1, 0), true);
    BulletObject* fixed = physicstest::makeBox(kz::Vector3<float>(0, 3, 0), false);
    authored->setName(kz::HashKey("authored", true));
    fixed->setName(kz::HashKey("fixed", true));
    root->addChild(authored);
    root->addChild(fixed);
    authored->release();
    fixed->release();
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    kz::graphics::engine::ObjectSerializer serializer;
    ASSERT_TRUE(serializer.write(out, root));
    root->release();
    int size = 0;
    const unsigned char* bytes = out.getReadWindow(size);
    // The size is given explicitly because the data is binary and may contain zero bytes, which
    // would end a plain C string early.
    folder.write("bodies.scn", std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)));

    auto* object = new SerializedObject();
    object->setObject(kz::String("bodies.scn"), 0, false);
    ASSERT_NE(object->getContent(), nullptr);
    auto* body = static_cast<BulletObject*>(object->getContent()->findObject(kz::HashKey("authored")));
    auto* other = static_cast<BulletObject*>(object->getContent()->findObject(kz::HashKey("fixed")));
    ASSERT_NE(body, nullptr);
    ASSERT_NE(other, nullptr);
    // Going from off to on shows that the authored body can become dynamic again after being made
    // static, so its saved state is not lost by switching.
    for (const bool dynamic : {false, true, false}) {
        SCOPED_TRACE(dynamic);
        object->setDynamic(dynamic);
        EXPECT_EQ((body->getPhysicsFlags() & BulletObject::Dynamic) != 0, dynamic);
        EXPECT_EQ(other->getPhysicsFlags() & BulletObject::Dynamic, 0);
        EXPECT_EQ((object->getFlags() & kz::OBJECT_FLAG_DYNAMIC_CONTENT) != 0, dynamic);
    }
    object->release();

    std::filesystem::current_path(previous);
    delete files;
    kz::file::g_fileManager = saved;
}

} // namespace serializedbodies
