#pragma once

#include "Source/gameplay/logic/tTrigger.h"
#include "Source/gameplay/logic/tTriggerObjectFilter.h"

#include <cstdint>

namespace TriggerSystem {

// What the area and hit triggers share: an occupation that a counting contact begins and keeps
// alive, that ends once no contact came for longer than the tolerance, and the four outputs that
// report it; the optional switch-off at the first contact; the filter lines in the editor; the
// filter lists of the chunk record.
class ContactTrigger : public Trigger {
public:
    enum Output : uint32_t { OutputEnter = 0, OutputActive = 1, OutputLeave = 2, OutputInactive = 3 };
    static constexpr uint32_t kOutputCount = 4;
    static constexpr int32_t kNoTick = -1;

    void captureInitialState() override { m_initialEnabled = isEnabled() ? 1 : 0; }
    // The output links, a line to every object of the filters, the output names on the links.
    void drawEditorLinks() override;

    // Once per track logic tick: ON_INACTIVE while there is no occupation, ON_ACTIVE while it
    // lasts, ON_LEAVE when the tolerance ran out. A disabled trigger sends nothing.
    void tick();

    uint32_t getTolerance() const { return m_tolerance; }
    void setTolerance(uint32_t ticks) { m_tolerance = ticks; }
    int32_t getLastContactTick() const { return m_lastContactTick; }
    int32_t getEnterTick() const { return m_enterTick; }
    bool isSelfDisabled() const { return m_selfDisabled != 0; }

    bool disableAfterHit = true;
    bool resetInCheckpoint = true;

protected:
    ContactTrigger(int32_t kind, kz::BaseObject* object);

    static int32_t now();
    // False while disabled and after the first counting contact of the tick.
    bool takesContact() const;
    // A counting contact: ON_ENTER when it begins an occupation.
    void countContact();
    // The occupation and the settings of this class back to their defaults.
    void resetOccupation();
    // A full restart, or a checkpoint restart with resetInCheckpoint, forgets the occupation and
    // undoes the switch-off.
    void restartOccupation(bool fromCheckpoint);
    void copyContactSettings(const ContactTrigger& source);

    // Called after ON_ENTER, and after ON_LEAVE.
    virtual void onOccupationBegan() {}
    virtual void onOccupationEnded() {}

    // The instances, then the type objects, each as a u16 count of the objects the save can name
    // and their references.
    static void saveFilterLists(kz::ByteWriter& out, const ChunkReferences& references, const TriggerObjectFilter& filter);
    // The two lists as saveFilterLists writes them, or (tableIndices) as u16 indices into the
    // file's object table; objects that resolve to nothing are left out. False when cut short.
    static bool readFilterLists(kz::ByteReader& in, ChunkReferences& references, bool tableIndices,
                                TriggerObjectFilter::ObjectList& instances, TriggerObjectFilter::ObjectList& types);

private:
    int32_t m_lastContactTick = kNoTick;
    int32_t m_enterTick = kNoTick;
    uint32_t m_tolerance = 1;
    uint8_t m_selfDisabled = 0;
    uint8_t m_initialEnabled = 1;
};

} // namespace TriggerSystem
