#pragma once

#include <cstdint>

#include "kz/base/kzHashMap.h"

class ObjectGroup;

namespace kz {
class BaseObject;
}

namespace TriggerSystem {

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

// The base of every data source: a node bound to an object that provides one changing number
// and writes it into the properties bound to it. Here are the slots the manager drives.
class DataSource {
public:
    // evaluatedTick: not evaluated since the last reset.
    static constexpr int32_t kStale = -1;

    DataSource(int32_t kind, kz::BaseObject* object, float initialValue);
    virtual ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    virtual void clear() = 0;
    virtual void captureStartValue() {}
    virtual void reset(bool fromCheckpoint) = 0;
    virtual void drawEditorOverlay() = 0;
    // The per-tick evaluation and push.
    virtual void tick(EvaluationVisitedSet& visited, ObjectGroup& scratch) = 0;
    virtual void copySettings(DataSource& other) = 0;
    // Evaluates again at once and applies the value (an input moved).
    virtual void propagate() = 0;
    virtual bool hasTarget(kz::BaseObject* target) const = 0;
    // Every binding to the target goes.
    virtual void removeTarget(kz::BaseObject* target) = 0;

    kz::BaseObject* getObject() const { return m_object; }
    int32_t getKind() const { return m_kind; }
    float getValue() const { return m_value; }
    int32_t getEvaluatedTick() const { return m_evaluatedTick; }
    void setEvaluatedTick(int32_t tick) { m_evaluatedTick = tick; }

protected:
    void storeValue(float value) { m_value = value; }

private:
    kz::BaseObject* m_object; // not owned
    float m_value;
    int32_t m_evaluatedTick = kStale;
    int32_t m_kind;
};

} // namespace TriggerSystem
