/*
 * Checks the reference counting and change marking of a material through the shader and textures
 * set on it. Objects start with a count of one, held by the test; a setter adds the material's own
 * hold, and replacing, clearing or destroying must give it back. The tests therefore read counts
 * after each step, and release their own reference last, so that an object can still be inspected
 * once the material has let go.
 */
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using kz::graphics::Material;
using kz::graphics::Shader;
using kz::graphics::Texture;

Texture* makeTexture() { return new Texture(1, "t", 4, 4, 2, nullptr, 0, 1); }

TEST(Material, SettingTheTextureAlreadyInASlotKeepsItAliveAndMarksTheChange)
{
    auto* material = new Material();
    Texture* texture = makeTexture();
    material->setTexture(3, texture);
    texture->release(); // the material's reference is the only one
    material->setFlags(0);
    // With a count of 1, dropping the old texture before holding the new one would destroy it
    // here. The flags were cleared just before, so the mark seen below comes from this call alone.
    material->setTexture(3, texture);
    EXPECT_EQ(material->getTexture(3), texture);
    EXPECT_EQ(texture->getReferenceCount(), 1);
    EXPECT_EQ(material->getFlags(), Material::FlagTexturesChanged);
    material->setTexture(3, nullptr);
    EXPECT_EQ(material->getTexture(3), nullptr);
    material->release();
}

TEST(Material, SlotsOutsideTheEightAreRefusedWithAnErrorLine)
{
    auto* material = new Material();
    material->setName(kz::String("rock"));
    Texture* texture = makeTexture();
    zvtest::LogCapture log;
    // Slots 0 to 7 exist, so -1 and 8 are the nearest misses on either side.
    for (int32_t slot : {-1, 8, 1000})
        material->setTexture(slot, texture);
    const std::string text = log.finish();
    EXPECT_NE(text.find("Texture slot 8 out of range for material rock"), std::string::npos) << text;
    EXPECT_EQ(texture->getReferenceCount(), 1);
    EXPECT_EQ(material->getFlags(), 0u);
    EXPECT_EQ(material->getTexture(8), nullptr);
    texture->release();
    material->release();
}

TEST(Material, ShaderAndParameterBlockChangeTogether)
{
    auto* shader = new Shader(kz::String("shaders/a.sd"));
    const float tint[3] = {0.5f, 0.25f, 1.0f};
    shader->getParameterTemplate()->addParameter("tint", 3, tint, 0.0f, 1.0f);
    auto* material = new Material();
    material->setShader(shader);
    EXPECT_EQ(shader->getReferenceCount(), 2);
    kz::graphics::ShaderData* parameters = material->getParameters();
    ASSERT_NE(parameters, nullptr);
    // The block points at the shader's own template, not a copy, which is why the template's count
    // can show later that the block is gone.
    EXPECT_EQ(parameters->getTemplate(), shader->getParameterTemplate());
    EXPECT_FLOAT_EQ(parameters->findParameterValue(kz::hashString("tint"))[1], 0.25f);

    material->setShader(shader);
    EXPECT_EQ(material->getParameters(), parameters) << "the same shader changes nothing";
    EXPECT_EQ(shader->getReferenceCount(), 2);

    material->setShader(nullptr);
    EXPECT_EQ(material->getShader(), nullptr);
    EXPECT_EQ(material->getParameters(), nullptr);
    EXPECT_EQ(shader->getReferenceCount(), 1);
    EXPECT_EQ(shader->getParameterTemplate()->getReferenceCount(), 1);
    material->release();
    shader->release();
}

TEST(Material, DestructionReleasesWhatItHolds)
{
    auto* shader = new Shader(kz::String("s"));
    Texture* texture = makeTexture();
    auto* material = new Material();
    EXPECT_EQ(material->getReferenceCount(), 1);
    EXPECT_EQ(material->getOwner(), nullptr);
    material->setShader(shader);
    material->setTexture(0, texture);
    // One texture in the first and last slot: both holds must go with the material to bring the
    // count back to 1.
    material->setTexture(7, texture);
    material->release();
    EXPECT_EQ(shader->getReferenceCount(), 1);
    EXPECT_EQ(texture->getReferenceCount(), 1);
    shader->release();
    texture->release();
}

} // namespace
