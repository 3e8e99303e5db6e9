#pragma once

#include <cstdint>
#include <vector>

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"

namespace kz::graphics::engine {

class MeshObjectDecalContainer;

// Places an object of the object library by reference (sub-type OBJECT_TYPE_SERIALIZED): by its
// library name or numeric id. The content built from the library is the object's one content
// child, marked OBJECT_FLAG_INSTANCED so that copies and streams leave it out; what the object
// keeps of its own is the reference, the property overrides made on the content, its decal
// containers and whether the content's bodies are dynamic (OBJECT_FLAG_DYNAMIC_CONTENT).
class SerializedObject : public GraphicsObject {
public:
    // A property of the content bound through findProperty: where its values live.
    struct Override {
        uint32_t m_property = 0;
        uint32_t m_owner = 0; // identifier hash of the object holding the property
        void* m_data = nullptr;
    };

    // Told to make a rigid body of a content dynamic or static; installed by the physics module,
    // which acts only on bodies authored as dynamic.
    using BodyDynamicSetter = void (*)(BaseObject* body, bool dynamic);
    static void setBodyDynamicSetter(BodyDynamicSetter setter);

    // Contents nested in contents (a library entry or file may contain itself) are built to this
    // depth; deeper ones stay empty.
    static constexpr int kMaxContentDepth = 16;
    // Longest content name a record may give.
    static constexpr int kMaxNameLength = 4096;
    // Decal containers shared with a copy per object.
    static constexpr int kMaxSharedDecals = 32;

    SerializedObject();
    ~SerializedObject() override;

    // A new serialized object with this one's state and reference, its content built again from
    // the library, the decal containers shared and the overrides applied again. Children other
    // than the content are not copied.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    void removeChild(BaseObject* child) override;
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    // The children's update, then the content's animations at the time before this step.
    void update(float seconds) override;
    bool findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t objectKey) override;
    void listProperties(List<String>& list) override;
    // Another mask rebuilds the content with the option set.
    void setVariation(uint32_t mask) override;
    MeshObjectDecalContainer* getDecalContainer(int32_t index) override;
    void createDecalContainer() override;
    void setDecalContainer(MeshObjectDecalContainer* container, int32_t index) override;

    // The content by library name, or else by object file of that name.
    void setObject(const String& name, uint32_t variation, bool option);
    void setObjectById(uint32_t id, uint32_t variation, bool option);
    BaseObject* getContent() const { return m_content; }
    const String& getObjectName() const { return m_objectName; }
    uint32_t getObjectId() const { return m_objectId; }
    float getTime() const { return m_time; }

    // Sets or clears OBJECT_FLAG_DYNAMIC_CONTENT and hands it to the content's rigid bodies.
    void setDynamic(bool dynamic);
    // Plays every animation container of the content's scene objects at the object's time.
    void animateContent();
    // The override block in the keyed form: entries whose values are not all 1.
    bool writeProperties(OutputStream& out);

    const HashMap<uint32_t, Override>* getOverrides() const { return m_overrides; }
    int32_t getDecalContainerCount() const { return static_cast<int32_t>(m_decals.size()); }

private:
    void releaseContent();
    void attachContent(BaseObject* content);
    // Builds through the library (or the file) when the nesting allows it; null otherwise.
    BaseObject* buildById(uint32_t id, bool option);
    BaseObject* buildByName(const String& name, bool option);
    void shareDecalsWith(SerializedObject* copy);

    String m_objectName;
    uint32_t m_objectId = 0;
    BaseObject* m_content = nullptr; // held by the child list
    float m_time = 0.0f;
    HashMap<uint32_t, Override>* m_overrides = nullptr;
    std::vector<Ref<MeshObjectDecalContainer>> m_decals; // null allowed
};

} // namespace kz::graphics::engine
