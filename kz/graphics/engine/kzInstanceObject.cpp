/*
 * Places a shared source tree at an instance's own transform and carries the settings that belong
 * to that one instance. A source comes in directly or by name, and both ways end in takeSource,
 * which also takes over its bounding radius. Reading a record calls setSourceByName, so the source
 * is requested while the stream is being read. The key drawn in the constructor names the
 * instance's view data in the source, and the destructor releases that data by it.
 */
#include "kz/graphics/engine/kzInstanceObject.h"

#include <atomic>
#include <cstring>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzStream.h"
#include "kz/graphics/engine/kzActorObject.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics::engine {

namespace instancerecord {

constexpr uint8_t kInstanceTagEnd = 0;
constexpr uint8_t kInstanceTagSource = 1;
// Animation key of the entry an actor source's first animation gets: its place in the player.
constexpr uint32_t kFirstAnimationKey = 0;

// Keys are handed out in turn over the range above the first key; the range is used up only
// after some three billion instances.
uint32_t nextInstanceKey()
{
    // The count has 64 bits so that the remainder runs evenly through the 0xC0000000 keys: first
    // 0x40000000, then 0x40000001. The atomic add gives threads creating instances at the same
    // time different keys.
    static std::atomic<uint64_t> s_issued{0};
    const uint64_t range = 0x100000000ull - InstanceObject::kFirstInstanceKey;
    return InstanceObject::kFirstInstanceKey + static_cast<uint32_t>(s_issued.fetch_add(1) % range);
}

} // namespace instancerecord

using namespace instancerecord;

uint32_t instanceViewKey(const InstanceObject& instance)
{
    return instance.getInstanceKey();
}

InstanceObject::InstanceObject() : GraphicsObject(OBJECT_TYPE_INSTANCE), m_instanceKey(nextInstanceKey()) {}

InstanceObject::~InstanceObject()
{
    // Must happen while m_source is still held: others may keep the source alive, and it would go
    // on holding data under a key no longer in use.
    if (m_source)
        m_source->releaseViewData(instanceViewKey(*this));
}

void InstanceObject::takeSource(Ref<BaseObject> source)
{
    m_source = std::move(source);
    // Without a source the radius keeps its last value.
    if (m_source)
        setRadius(m_source->getBoundingRadius(false));
}

void InstanceObject::setSource(BaseObject* source)
{
    m_sourceName = "";
    takeSource(Ref<BaseObject>(source));
}

void InstanceObject::setSourceByName(const String& name)
{
    const String requested(name); // the caller's text may be this instance's own
    m_source.reset();
    auto* manager = getService<ObjectManager>();
    auto loaded = Ref<BaseObject>::adopt(manager != nullptr ? manager->loadSceneObject(requested) : nullptr);
    // Anything but a graphics object is dropped, which leaves the instance with a name and no
    // source.
    if (loaded && loaded->getType() != OBJECT_TYPE_GRAPHICS)
        loaded.reset();
    if (loaded && loaded->getSubType() == OBJECT_TYPE_ACTOR) {
        auto* actor = dynamic_cast<ActorObject*>(loaded.get());
        // Changes entry 0 if there is one, so naming an animated actor again puts its values back
        // to 1, 0 and 0 without adding a second entry.
        if (actor != nullptr && !actor->getAnimationControl()->getContainers().isEmpty())
            setAnimationEntry(kFirstAnimationKey, 1.0f, 0.0f, 0);
    }
    m_sourceName = requested;
    takeSource(std::move(loaded)); // the request's reference becomes the instance's
}

void InstanceObject::setAnimationEntry(uint32_t key, float first, float second, int32_t value)
{
    for (AnimationEntry& entry : m_animationEntries) {
        if (entry.m_key == key) {
            entry.m_first = first;
            entry.m_second = second;
            entry.m_value = value;
            return;
        }
    }
    m_animationEntries.pushBack(AnimationEntry{key, first, second, value});
}

void InstanceObject::removeAnimationEntry(uint32_t key)
{
    for (int32_t i = 0; i < m_animationEntries.getCount(); ++i) {
        if (m_animationEntries[i].m_key != key)
            continue;
        // Closes the gap so that the others keep their order: removing key 5 from 5, 7, 9 gives 7,
        // 9, 9, and the truncation drops the last.
        for (int32_t j = i + 1; j < m_animationEntries.getCount(); ++j)
            m_animationEntries[j - 1] = m_animationEntries[j];
        m_animationEntries.truncate(m_animationEntries.getCount() - 1);
        return;
    }
}

void InstanceObject::addOverride(Override* entry)
{
    if (entry == nullptr)
        return;
    m_overrides.emplace_back(entry);
}

void InstanceObject::applyOverrides()
{
    for (const Ref<Override>& entry : m_overrides) {
        if (!entry->m_pending)
            continue;
        if (entry->m_destination != nullptr && entry->m_source != nullptr && entry->m_size > 0)
            std::memcpy(entry->m_destination, entry->m_source, static_cast<size_t>(entry->m_size));
        // Cleared even when nothing could be copied, so an incomplete override is not tried again
        // until it is made pending anew.
        entry->m_pending = false;
    }
}

void InstanceObject::resetOverrides()
{
    for (const Ref<Override>& entry : m_overrides)
        entry->reset();
}

BaseObject* InstanceObject::clone(bool withChildren, uint32_t variationMask)
{
    auto* copy = new InstanceObject();
    copy->copyFrom(*this);
    copy->setSource(m_source.get());
    for (const AnimationEntry& entry : m_animationEntries)
        copy->m_animationEntries.pushBack(entry);
    if (withChildren)
        copy->copyChildren(*this, variationMask);
    return copy;
}

bool InstanceObject::write(OutputStream& stream)
{
    if (!GraphicsObject::write(stream))
        return false;
    ByteWriter out(stream);
    // These sixteen bytes are what read() skips; the two must stay equal in length.
    out.f32(0.0f).f32(0.0f).f32(0.0f).f32(0.0f);
    out.u8(kInstanceTagSource).string(m_sourceName, 4);
    out.u8(kInstanceTagEnd);
    return out.ok();
}

bool InstanceObject::read(InputStream& stream)
{
    if (!GraphicsObject::read(stream))
        return false;
    ByteReader in(stream);
    if (!in.skip(16))
        return false;
    for (;;) {
        // A stream that stops before the end tag fails here instead of passing for a finished
        // record.
        if (!in.need(1))
            return false;
        const uint8_t tag = in.u8();
        if (tag == kInstanceTagEnd)
            return in.ok();
        if (tag == kInstanceTagSource) {
            String name;
            if (!in.string(name, 4, kMaxNameLength))
                return false;
            // A name that does not load does not fail the read. If the tag comes again, the last
            // name wins.
            setSourceByName(name);
        }
    }
}

} // namespace kz::graphics::engine
