/*
 * Tests a ribbon object's hold on its texture, the lookup of its settings by name, and its written
 * record. NamedTextures stands in for the texture manager: a record carries the texture's name and
 * flags, and reading it asks the manager for that texture again. readRibbon goes through the
 * object factory, so the object kinds are registered first. Reference counts and the noted flags
 * show what the ribbon held and asked for.
 */
#include "tests/kz/graphics/engine/WorldObjectTestKit.h"

#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/kzRibbonObject.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "tests/support/GraphicsDoubles.h"

#include <memory>
#include <string>
#include <vector>

namespace ribbon_object_test {

using kz::graphics::Texture;
using kz::graphics::engine::AnimationValueLink;
using kz::graphics::engine::RibbonObject;
using world_test::Bytes;

// Hands out one texture per name it knows and notes the flags it was asked with.
class NamedTextures : public zvtest::IdleTextureManager {
public:
    // Drops the creation references that add kept; ribbons must have given back theirs by
    // themselves.
    ~NamedTextures() override
    {
        for (Texture* texture : m_known)
            texture->release();
    }
    // The returned pointer is borrowed, since the creation reference stays in m_known.
    Texture* add(const char* name, uint32_t flags)
    {
        m_known.push_back(new Texture(1, name, 4, 4, 2, nullptr, flags, 1));
        return m_known.back();
    }
    Texture* getTexture(const char* name, uint32_t flags, bool) override
    {
        // Noted before the search, so a request for an unknown name is counted too.
        m_askedFlags.push_back(flags);
        for (Texture* texture : m_known) {
            if (texture->getName() == kz::String(name)) {
                // The caller receives a reference of its own and has to release it.
                texture->addRef();
                return texture;
            }
        }
        return nullptr;
    }
    std::vector<Texture*> m_known;
    std::vector<uint32_t> m_askedFlags;
};

RibbonObject* readRibbon(const Bytes& bytes)
{
    // Cleared before and after, so that registrations of other tests and this one do not meet in
    // the shared factory.
    kz::graphics::engine::ObjectFactory::clear();
    kz::graphics::engine::registerSceneObjectKinds();
    auto* ribbon = static_cast<RibbonObject*>(world_test::readKind(kz::OBJECT_TYPE_RIBBON, bytes));
    kz::graphics::engine::ObjectFactory::clear();
    return ribbon;
}

TEST(RibbonObject, AClonesSharesTheTextureAndStartsFromTheDefaults)
{
    Texture* trail = new Texture(1, "trail", 4, 4, 2, nullptr, 0, 1);
    auto* ribbon = new RibbonObject();
    ribbon->setTexture(trail);
    ribbon->setTexture(nullptr);
    EXPECT_EQ(ribbon->getTexture(), trail) << "null is ignored";
    ribbon->m_life = 3.0f;
    // One reference from creation and one from the ribbon; the ignored null did not drop it.
    EXPECT_EQ(trail->getReferenceCount(), 2);
    auto* copy = static_cast<RibbonObject*>(ribbon->clone(false, kz::OBJECT_VARIATION_ALL));
    EXPECT_EQ(copy->getTexture(), trail);
    EXPECT_EQ(trail->getReferenceCount(), 3);
    // The clone has the default of 10 and not the 3 set above, although it shares the texture.
    EXPECT_EQ(copy->m_life, 10.0f);
    copy->release();
    ribbon->release();
    EXPECT_EQ(trail->getReferenceCount(), 1);
    trail->release();
}

TEST(RibbonObject, FloatSettingsBindByNameAndIntegersDoNot)
{
    auto* ribbon = new RibbonObject();
    struct Case {
        const char* name;
        float* field;
    };
    const Case cases[] = {
        {"m_color.a", &ribbon->m_color[3]},      {"m_gravity.y", &ribbon->m_gravity.y},
        {"m_velocity.z", &ribbon->m_velocity.z}, {"m_fadeBias", &ribbon->m_fadeBias},
        {"m_colorMode", nullptr},                {"m_useFade", nullptr},
        {"m_tagValue", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimationValueLink link;
        link.prepare();
        // Only the float fields are found. The link's owner is set even when the name is not, so
        // callers have to go by the result or by m_data.
        EXPECT_EQ(ribbon->findProperty(kz::hashString(c.name), link, 0), c.field != nullptr);
        EXPECT_EQ(link.m_data, c.field);
        EXPECT_EQ(link.m_owner, ribbon);
    }
    ribbon->release();
}

TEST(RibbonObject, TheTextureTravelsByNameAndAMissingOneKeepsWhatTheRibbonHad)
{
    kz::ServiceRegistry services;
    NamedTextures textures;
    kz::registerService(&textures, kz::ServiceTextureManager);
    Texture* trail = textures.add("textures/trail.tex", 0x40);

    auto* ribbon = new RibbonObject();
    ribbon->setTexture(trail);
    ribbon->m_density = 3.0f;
    // The record made here is read twice: into a new ribbon now, and into that same ribbon further
    // down.
    const Bytes written = world_test::recordOf(*ribbon);
    RibbonObject* back = readRibbon(written);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getTexture(), trail);
    EXPECT_EQ(back->m_density, 3.0f);
    // One read made one request.
    ASSERT_EQ(textures.m_askedFlags.size(), 1u);
    EXPECT_EQ(textures.m_askedFlags[0], 0x40u) << "the texture's flags go back to the manager";
    // Writing the ribbon again must give the same bytes, so nothing in the record was lost or
    // changed by reading.
    EXPECT_EQ(world_test::recordOf(*back), written);

    // Without a texture: flags 0, key 0 and an empty name, read back as no texture.
    auto* bare = new RibbonObject();
    const Bytes bareBytes = world_test::recordOf(*bare);
    RibbonObject* bareBack = readRibbon(bareBytes);
    ASSERT_NE(bareBack, nullptr);
    EXPECT_EQ(bareBack->getTexture(), nullptr);
    EXPECT_EQ(textures.m_askedFlags.size(), 1u) << "an empty name asks for nothing";
    // The 12 bytes of flags, key and name stand before the last 6 bytes of the record, so the
    // position is counted from the end.
    const size_t nameAt = bareBytes.size() - 6 - 12;
    EXPECT_EQ(Bytes(bareBytes.begin() + nameAt, bareBytes.begin() + nameAt + 12), Bytes(12, 0));

    // A name the manager cannot supply leaves the ribbon's texture in place.
    textures.m_known.front()->setName("renamed");
    // The record still has the old name, which the manager no longer finds, yet the read succeeds.
    // The bytes belong to the vector, so the stream is told not to own them; it takes a non-const
    // pointer, hence the cast.
    EXPECT_EQ(back->read(*std::make_unique<kz::MemoryStream>(const_cast<uint8_t*>(written.data()),
                                                             static_cast<int>(written.size()),
                                                             kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER)),
              true);
    EXPECT_EQ(back->getTexture(), trail);

    bareBack->release();
    bare->release();
    back->release();
    ribbon->release();
    // The manager must leave the registry before it is destroyed at the end of this scope.
    kz::unregisterService(kz::ServiceTextureManager);
}

} // namespace ribbon_object_test
