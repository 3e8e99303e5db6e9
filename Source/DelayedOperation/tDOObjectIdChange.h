#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzRef.h"

#include <cstdint>

namespace kz {
class BaseObject;
}
class GameBase;

// A change of a track object's library type or variation, carried to the main thread between
// frames (row 0, no delay) and made there by Track::changeObjectType. Queued by the track's
// checkpoint types (option 0, no refresh, variation 1) and by the trigger system's areas and
// variation events.
class DOObjectIdChange : public DelayedOperation {
public:
    // The object is held until the operation is deleted. changeOption is
    // Track::changeObjectType's keep-motion flag; with refreshVisibility the object is shown again
    // in the visibility mode of the moment.
    DOObjectIdChange(kz::BaseObject* object, uint32_t typeId, uint32_t variation, uint8_t changeOption,
                     bool refreshVisibility);
    ~DOObjectIdChange() override;

    void run() override;

    // The visibility mode objects are shown in: 4 during the editor's test drive with its debug
    // icons shown, 1 during it without them; otherwise 2 in the editor game state, 1 elsewhere.
    static int32_t visibilityModeOf(const GameBase& game);

    kz::BaseObject* getObject() const { return m_object.get(); }
    uint32_t getTypeId() const { return m_typeId; }
    uint32_t getVariation() const { return m_variation; }
    uint8_t getChangeOption() const { return m_changeOption; }
    bool getRefreshVisibility() const { return m_refreshVisibility; }

private:
    kz::Ref<kz::BaseObject> m_object;
    uint32_t m_typeId;
    uint32_t m_variation;
    uint8_t m_changeOption;
    bool m_refreshVisibility;
};
