/*
 * Evaluates a graph of number-giving nodes and writes the results into the objects bound to them.
 * In a tick the values are pulled: evaluate walks backwards through the nodes that drive this
 * node's settings, computes, and push writes a changed value to the targets that are not data
 * sources. An edit runs the other way: propagate clears the evaluation marks and pushChain walks
 * forward through the nodes fed by this one. One set of flags, shared by all nodes, steers both
 * walks and collects their faults. A binding lives in the node's own table and in the manager's
 * registry, which pullInput asks, so the two must change together.
 */
#include "Source/gameplay/logic/tDataSource.h"

#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/gameplay/track/tWorldContext.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzColor.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMathDefs.h"

namespace TriggerSystem {

namespace {

// lastPushedValue after a reset: any ordinary value differs from it.
constexpr float kPushedValueAfterReset = 1e38f;

// Without a program (tools, tests) every thread counts as the main one.
bool isDataSourceMainThread()
{
    return TriggerSystemManager::currentWorldContext().logicClock().isMainThread();
}

// Temporarily sets a flag and restores what it was.
class EvaluationFlagScope {
public:
    // The old value is saved before the body overwrites the flag, so scopes on the same flag can
    // nest.
    EvaluationFlagScope(bool& flag, bool value) : m_flag(flag), m_saved(flag) { m_flag = value; }
    ~EvaluationFlagScope() { m_flag = m_saved; }
    EvaluationFlagScope(const EvaluationFlagScope&) = delete;
    EvaluationFlagScope& operator=(const EvaluationFlagScope&) = delete;

private:
    bool& m_flag;
    bool m_saved;
};

} // namespace

bool DataSourceBindingEntry::contains(int32_t propertyId) const
{
    for (const int32_t property : properties)
        if (property == propertyId)
            return true;
    return false;
}

DataSource::DataSource(int32_t kind, kz::BaseObject* object, float initialValue)
    : m_object(object), m_value(initialValue), m_kind(kind)
{
}

DataSource::~DataSource()
{
    // Takes this node out of the manager's registry, where pullInput of another node could
    // otherwise still find it after its destruction.
    clearBindings();
}

DataSourceEvaluationFlags& DataSource::flags()
{
    static DataSourceEvaluationFlags instance;
    return instance;
}

bool DataSource::isEditorPaused()
{
    const Track* track = TriggerSystemManager::currentTrack();
    return isEditorGameState() && track != nullptr && track->isPaused();
}

bool DataSource::propagationAllowed()
{
    return isEditorPaused() || !flags().managerUpdateActive;
}

float DataSource::clampToValueLimit(float value)
{
    return kz::clampScalar(value, -kValueLimit, kValueLimit);
}

bool DataSource::isEnabledProperty(int32_t propertyId)
{
    switch (propertyId) {
    case OBJECT_PROPERTY_ID_SOUND_OBJECT_ENABLED:
    case OBJECT_PROPERTY_ID_VIBRATION_OBJECT_ENABLED:
    case OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ENABLED:
    case OBJECT_PROPERTY_ID_FORCE_OBJECT_ENABLED:
    case OBJECT_PROPERTY_ID_AREA_FORCE_ENABLED:
    case OBJECT_PROPERTY_ID_CAMERA_OBJECT_ENABLED:
    case OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_ENABLED:
        return true;
    default:
        return false;
    }
}

int32_t DataSource::currentTick() const
{
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    return manager != nullptr ? manager->getCurrentTick() : 0;
}

// ---- Evaluation ----

float DataSource::evaluate(EvaluationVisitedSet& visited, int32_t depth)
{
    DataSourceEvaluationFlags& state = flags();
    const int32_t tick = currentTick();
    // This answer comes before the loop test, so a cached node hides whatever lies behind it.
    // kStale is negative and does not match a tick counted from 0.
    if (state.useCachedValues && m_evaluatedTick == tick)
        return m_value;
    // Noted before the two tests below, so the depth of a node that is turned away counts as well.
    if (depth > state.maxEvaluationDepth)
        state.maxEvaluationDepth = depth;
    // The set holds the current path, not all nodes seen. If two inputs of a node both depend on a
    // third node, that one is reached twice without being a loop, because it was erased after the
    // first visit. In a real loop the walk ends here with the value the node had before.
    if (visited.contains(this)) {
        state.chainLoop = true;
        return m_value;
    }
    // Depth 500 is still evaluated; 501 is the first to be refused.
    if (depth > kMaxChainDepth) {
        state.chainTooDeep = true;
        return m_value;
    }
    visited.insert(this, this);
    // Inputs come before compute, since pulling stores the driven settings that compute then works
    // from.
    pullInputs(visited, depth);
    if (!state.dryRun)
        m_value = compute();
    m_evaluatedTick = tick;
    visited.erase(this);
    return m_value;
}

float DataSource::evaluateFresh()
{
    EvaluationVisitedSet visited;
    return evaluate(visited, 0);
}

bool DataSource::pullInput(int32_t propertyId, EvaluationVisitedSet& visited, int32_t depth, float& value)
{
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    DataSource* source = manager != nullptr ? manager->findBinding(m_object, propertyId) : nullptr;
    if (source == nullptr)
        return false;
    // value is filled in even in a dry run, so callers must go by the return value and not by
    // value.
    value = source->evaluate(visited, depth + 1);
    return !flags().dryRun;
}

void DataSource::pullFloat(int32_t propertyId, EvaluationVisitedSet& visited, int32_t depth, float& setting,
                           float minimum, float maximum)
{
    float value = 0.0f;
    // Without a bound source the setting keeps what it had. A pulled 7 with the range 0 to 5 is
    // stored as 5.
    if (pullInput(propertyId, visited, depth, value))
        setting = kz::clampScalar(value, minimum, maximum);
}

void DataSource::pullInt(int32_t propertyId, EvaluationVisitedSet& visited, int32_t depth, int32_t& setting,
                         int32_t minimum, int32_t maximum)
{
    float value = 0.0f;
    // Converted first and clamped afterwards, so the stored integer cannot leave the range.
    if (pullInput(propertyId, visited, depth, value))
        setting = kz::clampScalar(kz::truncateToInt32(value), minimum, maximum);
}

void DataSource::pullBool(int32_t propertyId, EvaluationVisitedSet& visited, int32_t depth, bool& setting)
{
    float value = 0.0f;
    // Any value other than zero switches the setting on, negative ones included.
    if (pullInput(propertyId, visited, depth, value))
        setting = value != 0.0f;
}

// ---- Settings ----

void DataSource::propagateWhileEditorPaused()
{
    if (isEditorPaused())
        propagate();
}

// ---- Tick, reset, push ----

void DataSource::resetMarks()
{
    m_lastPushedValue = kPushedValueAfterReset;
    m_evaluatedTick = kStale;
    m_pulseTick = kNeverPulsed;
}

void DataSource::reset(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    // The marks go first: with cached values in use, a node already evaluated in this tick would
    // otherwise answer its old value instead of computing.
    resetMarks();
    m_value = evaluateFresh();
    push(nullptr, true);
}

void DataSource::tick(EvaluationVisitedSet& visited, ObjectGroup& scratch)
{
    // The set is lent by the caller; a leftover entry for this node would be taken for a loop.
    visited.reset();
    evaluate(visited, 0);
    // An unbound node is still evaluated above, which keeps its value current for getValue.
    if (!m_bindings.isEmpty())
        push(&scratch, false);
}

void DataSource::push(ObjectGroup* group, bool force)
{
    // A value that stays at 5 is written once, not each tick. If something else changes the
    // target's property meanwhile, that change stands until the value moves or a push is forced.
    if (m_value == m_lastPushedValue && !force)
        return;
    if (group != nullptr) {
        pushToTargets(*group);
    } else {
        ObjectGroup temporary;
        pushToTargets(temporary);
    }
    m_lastPushedValue = m_value;
}

// Data sources bound here pull the value themselves when they evaluate.
void DataSource::pushToTargets(ObjectGroup& group)
{
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    for (const DataSourceBindingEntry* entry : m_bindings)
        if (manager == nullptr || !manager->hasDataSource(entry->target))
            writeEntry(group, *entry, false);
}

void DataSource::writeEntry(ObjectGroup& group, const DataSourceBindingEntry& entry, bool enabledOnly) const
{
    // The group is shared between entries, so the previous target has to leave it or it would
    // receive this entry's value too.
    group.clear();
    group.addObject(entry.target);
    for (const int32_t property : entry.properties)
        if (!enabledOnly || isEnabledProperty(property))
            ObjectPropertyRegistry::applyDataSourceValue(group, property, m_value);
}

void DataSource::propagate()
{
    if (TriggerSystemManager* manager = TriggerSystemManager::current())
        manager->invalidateDataSources();
    // Once the marks are cleared, a cached answer stems from this walk, so a node reached along
    // several paths computes once. Without caching each step forward would evaluate the whole
    // chain behind it again.
    EvaluationFlagScope cached(flags().useCachedValues, true);
    EvaluationVisitedSet pushed;
    pushChain(0, pushed);
}

// Bindings read from a file are not checked for loops or length, so the walk itself stops at the
// chain limit and visits every node once.
void DataSource::pushChain(int32_t depth, EvaluationVisitedSet& pushed)
{
    if (depth > kMaxChainDepth) {
        flags().chainTooDeep = true;
        return;
    }
    if (pushed.contains(this))
        return;
    pushed.insert(this, this);
    m_pulseTick = currentTick();
    // Pulls from the node that led here, which has been evaluated in this walk already and answers
    // from its cache.
    evaluateFresh();
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    const bool mainThread = isDataSourceMainThread();
    ObjectGroup group;
    for (const DataSourceBindingEntry* entry : m_bindings) {
        DataSource* target = manager != nullptr ? manager->findDataSource(entry->target) : nullptr;
        // A data source is walked, not written, as it pulls for itself. Another target gets all
        // its bound properties on the main thread or when the manager has a node for it, and
        // otherwise just the enabled switches. These writes do not touch m_lastPushedValue, so a
        // later push may write the same value again.
        if (target != nullptr)
            target->pushChain(depth + 1, pushed);
        else
            writeEntry(group, *entry, !(mainThread || (manager != nullptr && manager->hasNode(entry->target))));
    }
}

// ---- Bindings ----

bool DataSource::hasTarget(kz::BaseObject* target) const
{
    return m_bindings.contains(target);
}

bool DataSource::hasBinding(kz::BaseObject* target, int32_t propertyId) const
{
    const DataSourceBindingEntry* entry = m_bindings.findValue(target);
    return entry != nullptr && entry->contains(propertyId);
}

// The registry holds one node per key: only this node's own registration goes.
void DataSource::unregister(kz::BaseObject* target, int32_t propertyId)
{
    TriggerSystemManager* manager = TriggerSystemManager::current();
    if (manager != nullptr && manager->findBinding(target, propertyId) == this)
        manager->removeBinding(target, propertyId);
}

void DataSource::clearBindings()
{
    // The node owns its entries, which addBindingEntry allocated. Their pointers stay in the table
    // until the clear below, so nothing in between may look an entry up.
    for (DataSourceBindingEntry* entry : m_bindings) {
        for (const int32_t property : entry->properties)
            unregister(entry->target, property);
        delete entry;
    }
    m_bindings.clear();
    m_pulseTick = kNeverPulsed;
}

void DataSource::removeTarget(kz::BaseObject* target)
{
    DataSourceBindingEntry* entry = m_bindings.findValue(target);
    if (entry == nullptr)
        return;
    for (const int32_t property : entry->properties)
        unregister(target, property);
    m_bindings.erase(target);
    delete entry;
}

void DataSource::removeBinding(kz::BaseObject* target, int32_t propertyId)
{
    // Runs even when the table has no entry for the target, so a registration in this node's name
    // goes in either case.
    unregister(target, propertyId);
    DataSourceBindingEntry* entry = m_bindings.findValue(target);
    if (entry == nullptr)
        return;
    kz::DynamicArray<int32_t> kept;
    for (const int32_t property : entry->properties)
        if (property != propertyId)
            kept.pushBack(property);
    entry->properties = kept;
    // An entry without properties is not kept, so hasTarget means that at least one property is
    // bound.
    if (entry->properties.isEmpty()) {
        m_bindings.erase(target);
        delete entry;
    }
}

namespace {

// Adding a pair twice is harmless to the table: the entry keeps one copy and its order. The pair
// is registered with the manager each time.
void addBindingEntry(DataSource& node, DataSource::BindingTable& table, kz::BaseObject* target, int32_t propertyId)
{
    DataSourceBindingEntry* entry = table.findValue(target);
    if (entry == nullptr) {
        entry = new DataSourceBindingEntry();
        entry->target = target;
        table.insert(target, entry);
    }
    if (!entry->contains(propertyId))
        entry->properties.pushBack(propertyId);
    if (TriggerSystemManager* manager = TriggerSystemManager::current())
        manager->setBinding(&node, target, propertyId);
}

} // namespace

// The new bindings are registered already, so a path from the target back into this node shows
// as a loop. A cached node would end the walk early: the check evaluates uncached.
bool DataSource::failsChainCheck()
{
    DataSourceEvaluationFlags& state = flags();
    // The walks raise these flags and the maximum but do not lower them, so remains of an earlier
    // check would refuse a good binding. They stay set afterwards, and addBinding reads chainLoop
    // to choose its answer.
    state.chainLoop = false;
    state.chainTooDeep = false;
    state.maxEvaluationDepth = 0;
    {
        EvaluationFlagScope uncached(state.useCachedValues, false);
        evaluateFresh();
    }
    // Adds the chain fed by this node, itself included, to the deepest chain feeding it: 201
    // forward and 300 backward make 501 and are refused, while 200 and 300 pass. chainDepth runs
    // only if the backward walk met no fault.
    return state.chainLoop || state.chainTooDeep || chainDepth(0) + state.maxEvaluationDepth > kMaxChainDepth;
}

int32_t DataSource::addBinding(kz::BaseObject* target, int32_t propertyId, bool check)
{
    addBindingEntry(*this, m_bindings, target, propertyId);
    // Unchecked bindings are neither propagated nor pushed, so the caller has to see to the values
    // later.
    if (!check)
        return BindOk;
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    // A target that is no data source passes nothing on, so it can neither close a loop nor
    // lengthen a chain.
    if (manager != nullptr && manager->hasDataSource(target) && failsChainCheck()) {
        const bool loop = flags().chainLoop;
        removeBinding(target, propertyId);
        return loop ? BindLoop : BindTooLong;
    }
    // propagate brings the chain behind the new binding up to date; the forced push also sets
    // m_lastPushedValue, which propagate leaves alone. In a dry run the binding is made but no
    // value is written.
    if (!flags().dryRun) {
        propagate();
        push(nullptr, true);
    }
    return BindOk;
}

void DataSource::addBindings(kz::BaseObject* target, const kz::DynamicArray<int32_t>& properties)
{
    // All pairs are registered before the check, so a single walk covers them together.
    for (const int32_t property : properties)
        addBindingEntry(*this, m_bindings, target, property);
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    if (manager != nullptr && manager->hasDataSource(target) && failsChainCheck())
        for (const int32_t property : properties)
            removeBinding(target, property);
    propagate();
    push(nullptr, true);
}

int32_t DataSource::chainDepth(int32_t depth) const
{
    // Also ends the recursion in a loop that came from a file. The cut level answers 500 and each
    // level above adds one, so a call from depth 0 gets 1000, which is over the limit for
    // failsChainCheck too.
    if (depth >= kMaxChainDepth) {
        if (TriggerSystemManager* manager = TriggerSystemManager::current())
            manager->warnDataSourceChainTooLong();
        return depth;
    }
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    // Targets that are no data source do not count. If A feeds B and B feeds C, C answers 1, B 2
    // and A 3; of several branches the longest wins.
    int32_t result = 1;
    for (const DataSourceBindingEntry* entry : m_bindings) {
        const DataSource* target = manager != nullptr ? manager->findDataSource(entry->target) : nullptr;
        if (target != nullptr) {
            const int32_t below = target->chainDepth(depth + 1) + 1;
            if (below > result)
                result = below;
        }
    }
    return result;
}

// ---- The record ----

void DataSource::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    (void)out;
    (void)references;
}

int32_t DataSource::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    (void)in;
    (void)references;
    (void)version;
    return ChunkReferences::kOk;
}

// Entries whose target the save cannot name, and properties without a stored number, are left out.
void DataSource::saveBindings(kz::ByteWriter& out, const ChunkReferences& references) const
{
    // The count precedes the entries, so they are counted first with the same test the writing
    // loop uses. It stops at 65535, the most a u16 holds, and the writing loop then skips the
    // rest.
    uint16_t count = 0;
    for (const DataSourceBindingEntry* entry : m_bindings)
        if (references.canWriteReference(entry->target) && count < UINT16_MAX)
            ++count;
    out.u16(count);
    uint16_t written = 0;
    for (const DataSourceBindingEntry* entry : m_bindings) {
        if (written == count || !references.canWriteReference(entry->target))
            continue;
        ++written;
        references.writeReference(out, entry->target);
        // Collected first because their number is written ahead of them. An entry with no storable
        // property is still written, with a count of 0.
        kz::DynamicArray<uint16_t> codes;
        for (const int32_t property : entry->properties)
            if (const int32_t code = ObjectPropertyIds::realIdOf(property); code >= 0)
                codes.pushBack(static_cast<uint16_t>(code));
        out.u16(static_cast<uint16_t>(codes.getCount()));
        for (const uint16_t code : codes)
            out.u16(code);
    }
}

// Read without the loop and length check: the walks stop at the chain limit themselves.
int32_t DataSource::loadBindings(kz::ByteReader& in, ChunkReferences& references)
{
    const uint16_t entries = in.u16();
    for (uint32_t i = 0; i < entries && in.ok(); ++i) {
        kz::BaseObject* target = references.readReference(in);
        const uint16_t properties = in.u16();
        for (uint32_t k = 0; k < properties && in.ok(); ++k) {
            const uint16_t code = in.u16();
            const int32_t property = ObjectPropertyIds::idOfRealId(code);
            // A code from a read past the end means nothing, so it must not reach the warning or a
            // binding.
            if (!in.ok())
                break;
            if (property < 0) {
                references.warnOnce(ChunkReferences::FaultPropertyCode);
                continue;
            }
            // The codes of an unresolved target are read all the same, which keeps the reader at
            // the start of the next entry.
            if (target != nullptr)
                addBinding(target, property, false);
        }
    }
    // Bindings made before the data ran out stay in place even when the answer is an error.
    return in.ok() ? ChunkReferences::kOk : ChunkReferences::kFormatError;
}

// ---- Editor overlay ----

void DataSource::drawBindingLinks()
{
    const int32_t now = currentTick();
    // Widened to 64 bits because m_pulseTick may be INT32_MIN: at tick 0 the difference is
    // 2147483648, one more than an int32_t holds.
    const int64_t since = static_cast<int64_t>(now) - m_pulseTick;
    // The pulse shows from the tick after the mark up to kPulseTicks later, and c is 0 outside
    // that span.
    const float c = m_pulseTick != kNeverPulsed && since > 0 && since <= kPulseTicks ? pulse(m_pulseTick, now, 0.5f) : 0.0f;
    if (c != 0.0f)
        tintObject(m_object, kz::Color(1.0f + c, 1.0f + c, 1.0f + c, 1.0f));
    const kz::Vector3<float> from = getObjectWorldPosition(m_object, false);
    for (const DataSourceBindingEntry* entry : m_bindings) {
        const kz::Vector3<float> to = getObjectWorldPosition(entry->target, false);
        // With c at 0 the line is plain green; a rising c adds red and blue and moves it towards
        // white.
        addBindingLine(from, to, kz::Color(c, 1.0f, c, 1.0f));
        for (const int32_t property : entry->properties)
            addLinkLabels(m_object, from, to, ObjectPropertyIds::displayName(property));
    }
}

} // namespace TriggerSystem
