/*
 * Swaps the test game's trigger manager for one that builds the game's data sources, so a test can
 * make a source by library type, feed it into another and run the manager's update at a chosen
 * race tick. The float and int setters end in one list of writes, which a test can compare with
 * the writes it expects. That list, the property registry, the evaluation flags and the controller
 * input outlive a test, so the fixture resets them when it is made and again when it is destroyed.
 */
#pragma once

// The game's own data sources in the trigger-system test game, with setters that record what a
// push writes and a way to set the race tick.

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/logic/tDataSourceGameVariable.h"
#include "Source/gameplay/logic/tDataSourceRandom.h"
#include "Source/gameplay/logic/tDataSourceVariable.h"
#include "tests/Source/gameplay/TriggerSystemFixture.h"

#include <vector>

namespace triggertest {

// A variable that counts its computations.
class CountingVariable : public TriggerSystem::DataSourceVariable {
public:
    using DataSourceVariable::DataSourceVariable;
    int computes = 0;

protected:
    float compute() override
    {
        ++computes;
        return DataSourceVariable::compute();
    }
};

// The game's data sources (variables count their computations), test nodes for the rest.
class DataSourcesManager : public TestManager {
public:
    using TestManager::TestManager;

protected:
    TriggerSystem::DataSource* createDataSource(int32_t kind, kz::BaseObject* object) override
    {
        // Variables are caught before the game's own factory is asked, because variable() casts
        // what the manager holds to CountingVariable.
        if (kind == TriggerSystem::DataSourceKindVariable)
            return new CountingVariable(object);
        // The qualified call skips TestManager's override, so a test node is made only for a kind
        // the game's factory returns null for.
        if (TriggerSystem::DataSource* made = TriggerSystemManager::createDataSource(kind, object))
            return made;
        return TestManager::createDataSource(kind, object);
    }
};

// One write of a registered setter: the group's only member, the property, the value.
struct PropertyWrite {
    // Null when the group did not hold exactly one member.
    kz::BaseObject* object;
    int32_t property;
    float value;
    bool operator==(const PropertyWrite& other) const
    {
        // The values are compared exactly, without a tolerance.
        return object == other.object && property == other.property && value == other.value;
    }
};

inline std::vector<PropertyWrite>& propertyWrites()
{
    // A static inside an inline function is one list for the whole program, so setters and tests
    // in different source files share it.
    static std::vector<PropertyWrite> writes;
    return writes;
}

inline void recordFloat(ObjectGroup& group, int32_t property, float value)
{
    propertyWrites().push_back(PropertyWrite{group.getCount() == 1 ? group.getFirstMember() : nullptr, property, value});
}

inline void recordInt(ObjectGroup& group, int32_t property, int32_t value)
{
    // Values beyond 24 bits are rounded by the cast: 16777217 is recorded as 16777216.
    recordFloat(group, property, static_cast<float>(value));
}

class DataSourceTest : public TriggerSystemTest {
protected:
    DataSourceTest()
    {
        GameUtils::initObjectKeys();
        delete m_game->game->m_pTriggerSystemManager;
        m_game->game->m_pTriggerSystemManager = new DataSourcesManager(*m_track);
        resetGlobals();
    }
    ~DataSourceTest() override
    {
        delete m_game->game->m_pTriggerSystemManager;
        // The base destructor runs after this one and must not find the deleted manager.
        m_game->game->m_pTriggerSystemManager = nullptr;
        resetGlobals();
    }
    static void resetGlobals()
    {
        ObjectPropertyRegistry::clear();
        propertyWrites().clear();
        TriggerSystem::DataSource::flags() = TriggerSystem::DataSourceEvaluationFlags{};
        TriggerSystem::DataSourceGameVariable::clearControllerInput();
    }

    kz::BaseObject* variableObject() { return node(kDataSourceFlags, librarytypes::kDataSourceVariable); }
    // The cast is unchecked: the object must already have a variable source made by this manager.
    CountingVariable& variable(kz::BaseObject* o) { return *static_cast<CountingVariable*>(manager().findDataSource(o)); }
    CountingVariable& newVariable() { return variable(variableObject()); }
    TriggerSystem::DataSourceRandom& newRandom()
    {
        return *static_cast<TriggerSystem::DataSourceRandom*>(
            manager().findDataSource(node(kDataSourceFlags, librarytypes::kDataSourceRandom)));
    }
    TriggerSystem::DataSourceGameVariable& newGameVariable()
    {
        return *static_cast<TriggerSystem::DataSourceGameVariable*>(
            manager().findDataSource(node(kDataSourceFlags, librarytypes::kDataSourceGameVariable)));
    }
    void setTick(uint32_t tick) { TrackTestAccess::setRaceTicks(*m_track, tick); }
    // The manager's pass at the tick.
    void tickAt(uint32_t tick)
    {
        // The tick is set first so that the sources are updated at the new time.
        setTick(tick);
        manager().updateDataSources();
    }
    // b's value property is fed by a.
    void feed(TriggerSystem::DataSource& a, TriggerSystem::DataSource& b)
    {
        // The binding is held by the feeding source and names the fed source's object, not the
        // source itself.
        a.addBinding(b.getObject(), OBJECT_PROPERTY_ID_VARIABLE_VALUE, false);
    }
};

} // namespace triggertest
