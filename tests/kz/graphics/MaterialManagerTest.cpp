/*
 * Checks how MaterialManager shares materials and shaders by name, for how long, and what it
 * leaves behind. A get returns the live object of that name with one more reference, or makes a
 * new one; the manager's own tables hold no reference, so the last release removes the object from
 * its list and its shared map. Shaders come from the back end, here a recording double that notes
 * each request, while materials need none. The remaining tests cover factory ownership, many
 * threads using one name, and objects that outlive their manager.
 */
#include "kz/base/kzByteReader.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"
#include "kz/graphics/kzBudgetCache.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "tests/support/GraphicsDoubles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using kz::HashKey;
using kz::String;
using kz::graphics::Material;
using kz::graphics::MaterialManager;
using kz::graphics::Shader;

// The back end is declared first because the manager is given its address: members are destroyed
// in reverse order, so the manager goes before it.
struct ManagerFixture : testing::Test {
    zvtest::RecordingBackEnd backEnd;
    MaterialManager manager{0, &backEnd};
};

TEST_F(ManagerFixture, ConstructionDefaults)
{
    // The fixture asks for a budget of 0, which selects the default of 64 MiB. Any other value,
    // such as the 1000 below, is used as it is.
    EXPECT_EQ(manager.getMeshCache()->getBudget(), 67108864u);
    EXPECT_EQ(manager.getDefaultInputFormat(), 14);
    EXPECT_EQ(manager.getDefaultUntypedInputFormat(), 14);
    MaterialManager small(1000, nullptr);
    EXPECT_EQ(small.getMeshCache()->getBudget(), 1000u);
}

TEST_F(ManagerFixture, MaterialsAreSharedByExactNameUntilTheirLastReferenceGoes)
{
    Material* first = manager.getMaterial(String("Rock"));
    Material* again = manager.getMaterial(String("Rock"));
    Material* other = manager.getMaterial(String("rock"));
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(first->getReferenceCount(), 2);
    EXPECT_EQ(first->getOwner(), &manager);
    EXPECT_STREQ(first->getName().getName().getData(), "Rock");
    EXPECT_EQ(manager.getMaterialCount(), 2);

    first->release();
    again->release();
    other->release();
    // Both counts matter: one is the list of all materials, the other the map used for sharing. An
    // entry left in the map would make the next get return a destroyed object.
    EXPECT_EQ(manager.getMaterialCount(), 0);
    EXPECT_EQ(manager.getSharedMaterialCount(), 0);
    Material* fresh = manager.getMaterial(String("Rock"));
    EXPECT_EQ(fresh->getReferenceCount(), 1);
    fresh->release();
}

TEST_F(ManagerFixture, UnnamedMaterialsAreListedButNeverShared)
{
    struct Case {
        const char* name;
        Material* (*get)(MaterialManager&);
    };
    // None of these keys carries a name, so each get makes a separate material, even when the same
    // hash 0x1234 is asked for twice. They count in the list but not in the map.
    const Case cases[] = {
        {"empty name", [](MaterialManager& m) { return m.getMaterial(String("")); }},
        {"hash without name", [](MaterialManager& m) { return m.getMaterial(HashKey(0x1234u)); }},
        {"empty key", [](MaterialManager& m) { return m.getMaterial(HashKey()); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Material* a = k.get(manager);
        Material* b = k.get(manager);
        EXPECT_NE(a, b);
        EXPECT_EQ(manager.getMaterialCount(), 2);
        EXPECT_EQ(manager.getSharedMaterialCount(), 0);
        a->release();
        b->release();
        EXPECT_EQ(manager.getMaterialCount(), 0);
    }
    // A hash-only key finds a material shared under a name of that hash.
    Material* named = manager.getMaterial(String("grass"));
    // A bare hash can find an existing entry but, as the cases above show, doesn't create one.
    Material* byHash = manager.getMaterial(HashKey(kz::hashString("grass")));
    EXPECT_EQ(named, byHash);
    Material* byKey = manager.getMaterial(HashKey("grass", true));
    EXPECT_EQ(named, byKey);
    named->release();
    byHash->release();
    byKey->release();
}

TEST_F(ManagerFixture, ADyingMaterialDoesNotTakeItsNamesakesEntryWithIt)
{
    Material* live = manager.getMaterial(String("mud"));
    // A second material of the same name, listed by this manager, that is destroyed while the
    // first holds the map entry.
    auto* stray = new Material();
    stray->setName(String("mud"));
    stray->setOwner(&manager);
    // This destroys the stray, whose name leads to the entry of the live material. The entry may
    // be removed only if it points at the dying object; otherwise the next get would make a second
    // mud.
    stray->release();
    Material* again = manager.getMaterial(String("mud"));
    EXPECT_EQ(again, live);
    again->release();
    live->release();
}

TEST_F(ManagerFixture, ShadersAreSharedByLowerCasedName)
{
    Shader* a = manager.getShader(String("Shaders/Rock.SD"));
    Shader* b = manager.getShader(String("shaders/rock.sd"), true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // One request for two gets: the name is lower-cased before the lookup and before the back end
    // sees it, so the second spelling finds the first shader.
    EXPECT_EQ(backEnd.m_record.m_shaderRequests, (std::vector<std::string>{"shaders/rock.sd"}));
    EXPECT_STREQ(a->getName().getName().getData(), "shaders/rock.sd");
    EXPECT_EQ(a->getManager(), &manager);
    Shader* byKey = manager.getShader(HashKey("shaders/rock.sd"));
    EXPECT_EQ(byKey, a);
    EXPECT_EQ(a->getReferenceCount(), 3);
    a->release();
    b->release();
    byKey->release();
    EXPECT_EQ(manager.getShaderCount(), 0);
    EXPECT_EQ(manager.getSharedShaderCount(), 0);
}

TEST_F(ManagerFixture, AShaderKeyFromDataWhoseHashIsNotItsNamesLeavesNoEntryBehind)
{
    // A stored key: hash 0x12345678, name "rock" (whose own hash differs).
    const uint8_t stored[] = {0x78, 0x56, 0x34, 0x12, 4, 0, 'r', 'o', 'c', 'k'};
    kz::ByteReader in(stored, sizeof(stored));
    HashKey key;
    ASSERT_TRUE(key.load(in));
    // Adding and removing must use the same hash. If removal worked from the name's hash, the
    // first round would leave an entry under 0x12345678 for the second round to find, pointing at
    // a destroyed shader.
    for (int round = 0; round < 2; ++round) {
        Shader* shader = manager.getShader(key);
        ASSERT_NE(shader, nullptr);
        shader->release();
        EXPECT_EQ(manager.getSharedShaderCount(), 0) << round;
    }
}

TEST_F(ManagerFixture, AFailedShaderLeavesNothingBehindAndIsTriedAgain)
{
    bool fail = true;
    // The flag is captured by reference, so clearing it later changes what the next request gets.
    backEnd.m_makeShader = [&fail](const String& name) { return fail ? nullptr : new Shader(name); };
    EXPECT_EQ(manager.getShader(String("x.sd")), nullptr);
    EXPECT_EQ(manager.getShaderCount(), 0);
    EXPECT_EQ(manager.getSharedShaderCount(), 0);
    fail = false;
    Shader* shader = manager.getShader(String("x.sd"));
    ASSERT_NE(shader, nullptr);
    // The second request shows that a failure is not remembered: each get tries the back end
    // again.
    EXPECT_EQ(backEnd.m_record.m_shaderRequests.size(), 2u);
    shader->release();

    // Without a back end a manager still works, and what it can't create comes back as null.
    MaterialManager headless(0, nullptr);
    EXPECT_EQ(headless.getShader(String("x.sd")), nullptr);
    EXPECT_EQ(headless.createVertexBuffer(), nullptr);
}

TEST_F(ManagerFixture, RendererFactoriesKeepTheFirstRegisteredAndAreOwned)
{
    int created = 0;
    int destroyed = 0;
    {
        MaterialManager local(0, nullptr);
        auto* first = new zvtest::RecordingRendererFactory(created, destroyed);
        // On the stack, because a refused factory stays with its caller. Were the manager to
        // delete it as well, it would be destroyed twice.
        zvtest::RecordingRendererFactory second(created, destroyed);
        EXPECT_TRUE(local.registerShaderRendererFactory(7, first));
        EXPECT_FALSE(local.registerShaderRendererFactory(7, &second));
        EXPECT_EQ(local.createShaderRenderer(8, nullptr), nullptr);
        kz::graphics::ShaderRenderer* renderer = local.createShaderRenderer(7, nullptr);
        ASSERT_NE(renderer, nullptr);
        renderer->release();
        EXPECT_EQ(created, 1);
        // Releasing a renderer doesn't affect the factory that made it, which lives as long as the
        // manager.
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 2); // the registered one by the manager, the refused one by its holder
}

TEST_F(ManagerFixture, EightThreadsGettingAndReleasingOneNameAlwaysGetALiveMaterial)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // The race lies between this lookup and another thread's last release of the same
                // name. The get must either add its reference before the count reaches zero or
                // make a new material, and must not return one that is already dying.
                Material* material = manager.getMaterial(String("shared"));
                // This thread holds a reference here, so a count below 1 or another owner means it
                // was given a dead object.
                if (material->getReferenceCount() < 1 || material->getOwner() != &manager)
                    ++bad;
                material->release();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(manager.getMaterialCount(), 0);
    EXPECT_EQ(manager.getSharedMaterialCount(), 0);
}

TEST(MaterialManager, TeardownLeavesHeldMaterialsAndShadersAliveWithoutAnOwner)
{
    zvtest::RecordingBackEnd backEnd;
    auto* manager = new MaterialManager(0, &backEnd);
    Material* material = manager->getMaterial(String("kept"));
    Shader* shader = manager->getShader(String("kept.sd"));
    // The material takes its own reference to the shader, which makes the count 2 next to the
    // test's one.
    material->setShader(shader);
    // Teardown has to clear the back pointers of objects still held elsewhere. Otherwise their
    // last release below would call into the deleted manager.
    delete manager;
    EXPECT_EQ(material->getOwner(), nullptr);
    EXPECT_EQ(shader->getManager(), nullptr);
    EXPECT_EQ(material->getReferenceCount(), 1);
    EXPECT_EQ(shader->getReferenceCount(), 2);
    // Destroying the material gives up its reference to the shader, with no manager left to help.
    material->release();
    EXPECT_EQ(shader->getReferenceCount(), 1);
    shader->release();
}

} // namespace
