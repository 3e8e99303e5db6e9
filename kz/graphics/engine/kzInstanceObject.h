#pragma once

#include <cstdint>
#include <vector>

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"

namespace kz::graphics::engine {

// Shows a shared object tree, its source, at the instance's own place (sub-type
// OBJECT_TYPE_INSTANCE). A source named by file is read once through the object manager's
// scene-object cache and shared by every instance naming it. Each instance has a key of its own
// under which the objects of the source keep what they keep per instance (bone matrices and the
// like); the key is dropped from the source when the instance goes.
class InstanceObject : public GraphicsObject {
public:
    // Per-instance settings of one of the source's animations.
    struct AnimationEntry {
        uint32_t m_key = 0;
        float m_first = 0.0f;
        float m_second = 0.0f;
        int32_t m_value = 0;
    };

    // A per-instance value override: `size` bytes copied from the source address to the
    // destination address while pending.
    class Override : public ReferenceCounted {
    public:
        Override() { addRef(); }
        ~Override() override = default;
        // Makes the override pending again; the base does nothing else.
        virtual void reset() { m_pending = true; }

        void* m_destination = nullptr;
        const void* m_source = nullptr;
        int32_t m_size = 0;
        bool m_pending = false;
    };

    // Instance keys start here, above the renderer's own view ids, and are handed out once each.
    static constexpr uint32_t kFirstInstanceKey = 0x40000000;
    // Longest source name a record may give.
    static constexpr int kMaxNameLength = 4096;

    InstanceObject();
    ~InstanceObject() override;

    // A new instance sharing the source (so with an empty name), with this one's animation
    // entries; the children when withChildren is set. Overrides are not copied.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;

    // The source set directly (null allowed); the name becomes empty.
    void setSource(BaseObject* source);
    // The source read from the object file of that name; the name is kept whether or not it loads.
    void setSourceByName(const String& name);
    BaseObject* getSource() const { return m_source.get(); }
    const String& getSourceName() const { return m_sourceName; }

    // Changes the entry of the key in place, or appends one.
    void setAnimationEntry(uint32_t key, float first, float second, int32_t value);
    void removeAnimationEntry(uint32_t key);
    int32_t getAnimationEntryCount() const { return m_animationEntries.getCount(); }
    const AnimationEntry& getAnimationEntry(int32_t index) const { return m_animationEntries[index]; }

    // Takes a reference to the override.
    void addOverride(Override* entry);
    void applyOverrides();
    void resetOverrides();

    uint32_t getInstanceKey() const { return m_instanceKey; }

private:
    void takeSource(Ref<BaseObject> source);

    DynamicArray<AnimationEntry> m_animationEntries;
    std::vector<Ref<Override>> m_overrides;
    String m_sourceName;
    Ref<BaseObject> m_source;
    uint32_t m_instanceKey;
};

// The key under which the objects of an instance's source keep their per-instance view state.
uint32_t instanceViewKey(const InstanceObject& instance);

} // namespace kz::graphics::engine
