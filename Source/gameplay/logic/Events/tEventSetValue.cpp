/*
 * An impulse looks up the data source of each target through the current manager, evaluates it,
 * passes the result through apply and writes it back. The type and amount used by apply are
 * members that refreshBoundValues may overwrite from bindings on the event's own object. Loading
 * and copying set the same members directly, without the setters' clamps.
 */
#include "Source/gameplay/logic/Events/tEventSetValue.h"

#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/Events/tBandedAmount.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMathDefs.h"

#include <algorithm>

namespace TriggerSystem {

namespace {

const char* const kSetValueLabels[] = {"EP_SET_VIS", "EP_INCREASE_VIS", "EP_DECREASE_VIS", "EP_MULTIPLY_VIS2",
                                   "EP_DIVIDE_VIS2"};

} // namespace

EventSetValue::EventSetValue(kz::BaseObject* object) : Event(EventKindSetValue, object)
{
    EventSetValue::reset();
}

void EventSetValue::reset()
{
    Event::reset();
    m_type = kTypeSet;
    m_amount = 0.0f;
}

void EventSetValue::setType(int32_t type)
{
    m_type = std::clamp(type, kTypeSet, kTypeDivide);
}

void EventSetValue::setAmount(float amount)
{
    m_amount = std::clamp(amount, -kAmountLimit, kAmountLimit);
}

void EventSetValue::refreshBoundValues()
{
    // Without a manager there are no bindings to look up, and the stored type and amount stay in
    // force.
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    if (manager == nullptr)
        return;
    // A bound amount is stored as evaluated, without setAmount's limit. A bound type is cut to an
    // integer and clamped, so 7.9 becomes 7 and then 4, divide.
    if (DataSource* amount = manager->findBinding(getObject(), OBJECT_PROPERTY_ID_SET_VALUE_EVENT_VALUE))
        m_amount = amount->evaluateFresh();
    if (DataSource* type = manager->findBinding(getObject(), OBJECT_PROPERTY_ID_SET_VALUE_EVENT_TYPE))
        setType(kz::truncateToInt32(type->evaluateFresh()));
}

// With current 10 and amount 4 the types give 4, 14, 6, 40 and 2.5 in order. Dividing by 0 returns
// current unchanged, as does a type outside the five, which load can store.
float EventSetValue::apply(float current) const
{
    switch (m_type) {
    case kTypeSet:
        return m_amount;
    case kTypeAdd:
        return current + m_amount;
    case kTypeSubtract:
        return current - m_amount;
    case kTypeMultiply:
        return current * m_amount;
    case kTypeDivide:
        return m_amount != 0.0f ? current / m_amount : current;
    default:
        return current;
    }
}

uint8_t EventSetValue::onImpulse()
{
    if (!beginImpulse())
        return 1;
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    if (manager != nullptr) {
        for (kz::BaseObject* target : getTargets()) {
            DataSource* source = manager->findDataSource(target);
            if (source == nullptr)
                continue;
            // Refreshed for each target because the previous write may have changed what the
            // amount is bound to. When adding an amount bound to the first target's variable,
            // holding 2, that variable becomes 4 and a second target at 10 becomes 14, not 12.
            refreshBoundValues();
            source->setValue(apply(source->evaluateFresh()));
        }
    }
    endImpulse();
    return 1;
}

void EventSetValue::restart(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    // Picks up the bound values again; what earlier impulses wrote into the data sources is not
    // undone here.
    refreshBoundValues();
    resetForRestart();
}

void EventSetValue::drawEditorLinks()
{
    drawTargetLinks();
    // The type may come unclamped from a record, so it is tested before it indexes the labels.
    if (m_type >= kTypeSet && m_type <= kTypeDivide)
        addOverlayValue(getObject(), kSetValueLabels[m_type], m_amount);
}

void EventSetValue::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    copyTargetsFrom(source);
    if (auto* other = dynamic_cast<EventSetValue*>(&source)) {
        m_type = other->m_type;
        m_amount = other->m_amount;
    }
}

void EventSetValue::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    out.u8(static_cast<uint8_t>(m_type));
    out.f32(m_amount);
    saveTargets(out, references);
}

int32_t EventSetValue::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    const uint8_t type = in.u8();
    // The layout of the amount depends on the record's version, so the version has to be passed on
    // for the targets after it to be read from the right place.
    const float amount = readBandedAmount(in, version);
    if (!in.ok())
        return ChunkReferences::kFormatError;
    // Set before the targets are read: if loadTargets fails, the new type and amount are already
    // in place.
    m_type = type;
    m_amount = amount;
    return loadTargets(in, references);
}

} // namespace TriggerSystem
