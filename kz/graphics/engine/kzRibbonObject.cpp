/*
 * Stores a ribbon trail's settings and texture in the scene stream and exposes its float settings
 * to animations. The fixed part of the record carries no field names, so write and read must go
 * through the same fields in the same order; only the tail is tagged. The texture travels by name
 * and is looked up again on loading. findProperty works apart from the stream, on the members
 * themselves.
 */
#include "kz/graphics/engine/kzRibbonObject.h"

#include <iterator>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzPropertyNameTable.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics::engine {

namespace {

enum RibbonStreamTag : uint8_t { RibbonTagEnd = 0, RibbonTagValue = 1 };

} // namespace

Ribbon* RibbonObjectFactory::createRibbon()
{
    // The factory keeps no pointer to the record, so its destruction is up to whoever asked for
    // it.
    auto* ribbon = new Ribbon();
    ribbon->init();
    return ribbon;
}

RibbonObject::RibbonObject() : GraphicsObject(OBJECT_TYPE_RIBBON) {}

RibbonObject::~RibbonObject() = default;

void RibbonObject::setTexture(Texture* texture)
{
    if (texture == nullptr)
        return;
    m_texture = Ref<Texture>(texture);
}

BaseObject* RibbonObject::clone(bool withChildren, uint32_t variationMask)
{
    auto* copy = new RibbonObject();
    // RibbonObject has no copyFrom of its own, so the settings stay at their defaults and the
    // texture is handed over separately.
    copy->copyFrom(*this);
    copy->setTexture(m_texture.get());
    if (withChildren)
        copy->copyChildren(*this, variationMask);
    return copy;
}

bool RibbonObject::write(OutputStream& stream)
{
    if (!GraphicsObject::write(stream))
        return false;
    ByteWriter out(stream);
    out.vector(m_gravity);
    out.f32s(m_color, 4);
    out.f32(m_life).i32(m_colorMode).f32(m_density);
    // One value fills three places in the record, because read takes three floats and keeps the
    // third.
    out.f32(m_vibration).f32(m_vibration).f32(m_vibration);
    out.f32(m_vibrationVariance);
    out.vector(m_velocity);
    out.i32(m_useFade).i32(m_useTextureTime).f32(m_textureTimeMultiplier).f32(m_fadeBias);
    const String* name = m_texture != nullptr ? &m_texture->getName() : nullptr;
    // A name of 255 bytes is stored; one of 256 would make read fail, so the ribbon is then
    // written as if it had no texture.
    if (name != nullptr && name->getLength() > kMaxTextureName) {
        KZ_LOG_WARNING("Ribbon texture name longer than %d bytes is not stored: %s\n", kMaxTextureName, name->getData());
        name = nullptr;
    }
    if (name != nullptr)
        out.i32(static_cast<int32_t>(m_texture->getFlags())).u32(m_texture->getKey()).string(*name, 4);
    else
        out.i32(0).u32(0).i32(0);
    out.u8(RibbonTagValue).i32(m_tagValue);
    out.u8(RibbonTagEnd);
    return out.ok();
}

bool RibbonObject::read(InputStream& stream)
{
    if (!GraphicsObject::read(stream))
        return false;
    ByteReader in(stream);
    in.readVector(m_gravity);
    in.readF32s(m_color, 4);
    in.readF32(m_life);
    m_colorMode = in.i32();
    in.readF32(m_density);
    // Three stored vibration values: the last one is the ribbon's.
    for (int i = 0; i < 3; ++i)
        in.readF32(m_vibration);
    in.readF32(m_vibrationVariance);
    in.readVector(m_velocity);
    m_useFade = in.i32();
    m_useTextureTime = in.i32();
    in.readF32(m_textureTimeMultiplier);
    in.readF32(m_fadeBias);
    const uint32_t textureFlags = in.u32();
    in.u32(); // the texture's key when it was written; the name finds it again
    String name;
    if (!in.string(name, 4, kMaxTextureName))
        return false;
    if (name.getLength() > 0) {
        auto* textures = getService<TextureManager>();
        if (auto texture = Ref<Texture>::adopt(
                textures != nullptr ? textures->getTexture(name.getData(), textureFlags, false) : nullptr))
            m_texture = std::move(texture);
    }
    for (;;) {
        const uint8_t tag = in.u8();
        // Checked before the tag is used, so that a stream that ends early fails instead of
        // passing for an end tag. A record without a value tag leaves m_tagValue as it was.
        if (!in.ok())
            return false;
        if (tag == RibbonTagEnd)
            return true;
        if (tag == RibbonTagValue)
            m_tagValue = in.i32();
    }
}

bool RibbonObject::findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t)
{
    // Must stay in step with fields below: index 3, "m_color.r", yields &m_color[0]. The name
    // table is built once for all ribbons, while the addresses are gathered on each call because
    // they belong to this object. A name added without its address would leave a null entry.
    static constexpr const char* kNames[] = {
        "m_gravity.x", "m_gravity.y", "m_gravity.z", "m_color.r", "m_color.g", "m_color.b", "m_color.a",
        "m_life", "m_density", "m_vibration", "m_vibrationVariance", "m_velocity.x", "m_velocity.y",
        "m_velocity.z", "m_textureTimeMultiplier", "m_fadeBias"};
    static const PropertyNameTable names(kNames);
    float* const fields[std::size(kNames)] = {
        &m_gravity.x, &m_gravity.y, &m_gravity.z, &m_color[0], &m_color[1], &m_color[2], &m_color[3],
        &m_life, &m_density, &m_vibration, &m_vibrationVariance, &m_velocity.x, &m_velocity.y,
        &m_velocity.z, &m_textureTimeMultiplier, &m_fadeBias};
    const int index = names.find(nameHash);
    float* target = index >= 0 ? fields[index] : nullptr;
    return bindFloatProperty(link, this, nameHash, target);
}

} // namespace kz::graphics::engine
