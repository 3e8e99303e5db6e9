#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzOrderedMap.h"

#include <cstdint>

class ObjectGroup;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
} // namespace kz

namespace TriggerSystem {

class ChunkReferences;
class DataSource;

enum DataSourceKind : int32_t {
    DataSourceKindOperation = 1,
    DataSourceKindVariable = 2,
    DataSourceKindDistance = 3,
    DataSourceKindSingleOperation = 4,
    DataSourceKindCurve = 5,
    DataSourceKindGameVariable = 6,
    DataSourceKindRandom = 7,
    DataSourceKindObjectInfo = 8,
    DataSourceKindNOperation = 9,
};

// The nodes on the current evaluation path.
using EvaluationVisitedSet = kz::HashMap<DataSource*, DataSource*>;

// The properties of one target object that a data source feeds, in the order they were bound
// (the push, label and file order).
struct DataSourceBindingEntry {
    kz::BaseObject* target = nullptr;
    kz::DynamicArray<int32_t> properties;

    bool contains(int32_t propertyId) const;
};

// The process-wide state of one evaluation or propagation; only one runs at a time.
struct DataSourceEvaluationFlags {
    // A node already evaluated in the current tick answers its value at once.
    bool useCachedValues = false;
    // Inputs are walked but nothing is stored or recomputed (the binding check).
    bool dryRun = false;
    bool chainTooDeep = false;
    bool chainLoop = false;
    // The manager's tick or reset runs: edits made now are not propagated.
    bool managerUpdateActive = false;
    int32_t maxEvaluationDepth = 0;
};

// A node of the trigger system that provides one changing number. Its value is written into the
// properties of other objects bound to it (through the property registry's setters), and its
// own settings are properties that other data sources may drive: it then pulls their values
// when it evaluates. Chains are evaluated on demand from the consumer backwards, at most once
// per tick each.
class DataSource {
public:
    using BindingTable = kz::OrderedMap<kz::BaseObject*, DataSourceBindingEntry*>;

    // evaluatedTick: not evaluated since the last reset.
    static constexpr int32_t kStale = -1;
    static constexpr int32_t kNeverPulsed = INT32_MIN;
    // Deepest evaluation or push chain.
    static constexpr int32_t kMaxChainDepth = 500;
    static constexpr float kValueLimit = 15000000.0f;
    // addBinding's answers.
    enum BindResult : int32_t { BindOk = 0, BindLoop = 1, BindTooLong = 2 };

    DataSource(int32_t kind, kz::BaseObject* object, float initialValue);
    // Every binding is unregistered.
    virtual ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    static DataSourceEvaluationFlags& flags();
    // The editor shows the track with its simulation switched off.
    static bool isEditorPaused();
    // True while the editor is paused, else while no manager pass runs.
    static bool propagationAllowed();
    static float clampToValueLimit(float value);
    // The seven special-object switches, which a push from another thread than the main one
    // still writes.
    static bool isEnabledProperty(int32_t propertyId);

    // Drops every binding; the classes then restore their defaults.
    virtual void clear() = 0;
    virtual void captureStartValue() {}
    // The base step, then an evaluation and a forced push.
    virtual void reset(bool fromCheckpoint);
    virtual void setValue(float value) { (void)value; }
    virtual void drawEditorOverlay() = 0;
    // Once per race tick: evaluates and, when bound, pushes.
    virtual void tick(EvaluationVisitedSet& visited, ObjectGroup& scratch);
    virtual void copySettings(DataSource& other) = 0;
    // After an edit: every evaluation mark is cleared and the chain from this node re-evaluated
    // and written.
    virtual void propagate();
    // The record of the trigger chunk: the binding list, then the settings. The base writes and
    // reads nothing.
    virtual void save(kz::ByteWriter& out, const ChunkReferences& references) const;
    virtual int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version);

    float evaluate(EvaluationVisitedSet& visited, int32_t depth);
    // Evaluates with a fresh visited set from depth 0.
    float evaluateFresh();
    // Writes the value to the bound properties when it changed since the last push (or when
    // forced); group null uses a temporary one.
    void push(ObjectGroup* group, bool force);
    void pushToTargets(ObjectGroup& group);

    // ---- Bindings ----
    virtual bool hasTarget(kz::BaseObject* target) const;
    virtual void removeTarget(kz::BaseObject* target);
    // With check, a binding that would close a loop (1) or make a chain longer than 500 (2) is
    // refused and leaves nothing behind; a made binding propagates and pushes.
    int32_t addBinding(kz::BaseObject* target, int32_t propertyId, bool check);
    // Binds every property, checks once when the target is a data source (all go again when the
    // check fails), then propagates and pushes in every case.
    void addBindings(kz::BaseObject* target, const kz::DynamicArray<int32_t>& properties);
    void removeBinding(kz::BaseObject* target, int32_t propertyId);
    bool hasBinding(kz::BaseObject* target, int32_t propertyId) const;
    const BindingTable& getBindings() const { return m_bindings; }
    // Length of the chain of data sources fed by this node, this one counted.
    int32_t chainDepth(int32_t depth) const;
    void saveBindings(kz::ByteWriter& out, const ChunkReferences& references) const;
    int32_t loadBindings(kz::ByteReader& in, ChunkReferences& references);

    kz::BaseObject* getObject() const { return m_object; }
    int32_t getKind() const { return m_kind; }
    float getValue() const { return m_value; }
    float getLastPushedValue() const { return m_lastPushedValue; }
    int32_t getEvaluatedTick() const { return m_evaluatedTick; }
    void setEvaluatedTick(int32_t tick) { m_evaluatedTick = tick; }
    int32_t getPulseTick() const { return m_pulseTick; }

protected:
    // The value from the current settings; the base keeps the value.
    virtual float compute() { return m_value; }
    // Pulls the class's inputs in its order through pullInput.
    virtual void pullInputs(EvaluationVisitedSet& visited, int32_t depth)
    {
        (void)visited;
        (void)depth;
    }
    // Evaluates the node bound to the property of this node's object: true, with its value, when
    // there is one and the result is to be stored.
    bool pullInput(int32_t propertyId, EvaluationVisitedSet& visited, int32_t depth, float& value);
    void pullFloat(int32_t propertyId, EvaluationVisitedSet& visited, int32_t depth, float& setting, float minimum,
                   float maximum);
    void pullInt(int32_t propertyId, EvaluationVisitedSet& visited, int32_t depth, int32_t& setting, int32_t minimum,
                 int32_t maximum);
    void pullBool(int32_t propertyId, EvaluationVisitedSet& visited, int32_t depth, bool& setting);

    // A setter's common steps: true when the stored setting changed; then, when notify is set
    // and propagation allowed, it propagates.
    template <typename T>
    bool changeSetting(T& setting, T value, bool notify)
    {
        if (setting == value)
            return false;
        setting = value;
        if (notify && propagationAllowed())
            propagate();
        return true;
    }
    // Propagates while the editor is paused (after a copy of settings).
    void propagateWhileEditorPaused();

    // The reset's base step.
    void resetMarks();
    void storeValue(float value) { m_value = value; }
    int32_t currentTick() const;
    // Bindings gone, pulse never.
    void clearBindings();
    // The binding lines and their labels, after a pulse tint of the node's object.
    void drawBindingLinks();

private:
    void pushChain(int32_t depth, EvaluationVisitedSet& pushed);
    void writeEntry(ObjectGroup& group, const DataSourceBindingEntry& entry, bool enabledOnly) const;
    void unregister(kz::BaseObject* target, int32_t propertyId);
    bool failsChainCheck();

    kz::BaseObject* m_object; // not owned
    BindingTable m_bindings;
    float m_value;
    float m_lastPushedValue = 524287.0f;
    int32_t m_evaluatedTick = kStale;
    int32_t m_pulseTick = kNeverPulsed;
    int32_t m_kind;
};

} // namespace TriggerSystem
