#include <algorithm>
#include <cstring>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

namespace kz {

using graphics::engine::AnimationValueLink;

namespace {

// Values of one property block entry that the reader keeps.
constexpr int kMaxEntryValues = 16;

} // namespace

bool BaseObject::findProperty(uint32_t, AnimationValueLink&, uint32_t)
{
    return false;
}

void BaseObject::setPropertyData(AnimationValueLink& link, const void* source, int32_t byteCount)
{
    if (link.m_data == nullptr || source == nullptr || byteCount <= 0)
        return;
    // Writers hand over as many values as they have (an animation one per channel); the bound
    // group takes only its own, and what lies past it belongs to other members.
    const int32_t room = link.m_valueCount > 0 ? link.m_valueCount * 4 : 0;
    if (byteCount > room) {
        if (!link.m_excessReported) {
            link.m_excessReported = true;
            KZ_LOG_WARNING("Property 0x%08X takes %d values; %d bytes past them dropped\n", link.m_property,
                           int(link.m_valueCount < 0 ? 0 : link.m_valueCount), int(byteCount - room));
        }
        byteCount = room;
    }
    if (byteCount > 0)
        std::memcpy(link.m_data, source, static_cast<size_t>(byteCount));
}

AnimationValueLink* BaseObject::getValueLink(uint32_t nameHash)
{
    AnimationValueLink link;
    link.prepare();
    if (!findProperty(nameHash, link, 0))
        return nullptr;
    return new AnimationValueLink(link);
}

bool BaseObject::readProperties(InputStream& stream, bool keyed)
{
    ByteReader in(stream);
    const int headerBytes = keyed ? 8 : 4;
    for (;;) {
        if (!in.need(1))
            return false;
        const uint8_t count = in.u8();
        if (count == 0)
            return true;
        if (!in.need(headerBytes))
            return false;
        const uint32_t property = in.u32();
        const uint32_t objectKey = keyed ? in.u32() : 0;
        if (!in.need(count * 4))
            return false;

        AnimationValueLink link;
        link.prepare();
        if (!findProperty(property, link, objectKey)) {
            in.skip(count * 4);
            continue;
        }
        // An entry may hold more values than the property has or the buffer takes: keep what
        // fits and read the rest away so that the next entry starts where it should. Floats and
        // integers alike are kept as their stored bits.
        const int kept = std::max(0, std::min({static_cast<int>(count), link.m_valueCount, kMaxEntryValues}));
        uint32_t values[kMaxEntryValues] = {};
        for (int i = 0; i < count; ++i) {
            const uint32_t bits = in.u32();
            if (i < kept)
                values[i] = bits;
        }
        if (link.m_owner != nullptr && kept > 0)
            link.m_owner->setPropertyData(link, values, kept * 4);
    }
}

} // namespace kz
