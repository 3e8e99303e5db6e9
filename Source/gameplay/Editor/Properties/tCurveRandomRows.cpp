/*
 * Supplies the editor rows for curve data sources, random data sources and game-controller button
 * triggers. The tables tie each property id to a reader, a writer, a range or item list, and a
 * default. Readers and writers take a plain object, resolve it to its node type through
 * TriggerNodeRows and tolerate a missing node: the reader answers a fallback, the writer does
 * nothing. registerRows hands over the tables first and then the special builders for the manual
 * seed and the three button targets. The one piece of changeable state is the clock that feeds the
 * seed's default.
 */
#include "Source/gameplay/Editor/Properties/tCurveRandomRows.h"

#include "Source/gameplay/Editor/Properties/tGlueImpulseRows.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tControllerButtonStates.h"
#include "Source/gameplay/logic/tDataSourceCurve.h"
#include "Source/gameplay/logic/tDataSourceRandom.h"
#include "Source/gameplay/logic/tEasingCurves.h"
#include "Source/gameplay/logic/tTriggerGameControllerButton.h"
#include "kz/base/kzMathDefs.h"
#include "kz/base/kzRandom.h"
#include "kz/base/kzTime.h"

namespace curve_random_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::TicksRow;
using PropertyProtocol::ToggleRow;
using TriggerSystem::DataSource;
using TriggerSystem::DataSourceCurve;
using TriggerSystem::DataSourceRandom;
using TriggerSystem::TriggerGameControllerButton;

// The slider rows take whole-number bounds, so the nodes' own limits are cast here once, and the
// rows follow if those limits change.
constexpr int32_t kValueLimit = static_cast<int32_t>(DataSource::kValueLimit);
constexpr int32_t kMaxSeed = static_cast<int32_t>(DataSourceRandom::kMaxSeed);

// Must not be null, because buildManualSeed calls it without a test; setSeedClock keeps that rule.
CurveRandomRows::MillisecondClock g_seedClock = kz::time::getMilliseconds;

// The result can be null, so each caller tests it before use. The same holds for randomOf and
// buttonOf.
DataSourceCurve* curveOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::dataSourceAs<DataSourceCurve>(object);
}

DataSourceRandom* randomOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::dataSourceAs<DataSourceRandom>(object);
}

// A button is a trigger and not a data source, so it is resolved through triggerAs instead of
// dataSourceAs.
TriggerGameControllerButton* buttonOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::triggerAs<TriggerGameControllerButton>(object);
}

// ---- The curve: every node setter stores a changed value and then updates when allowed ----

// The shapes in code order: linear, one sine period, then in, out, in-out and out-in of each family.
constexpr const char* kCurveKeys[TriggerSystem::kEasingCurveCount] = {
    "EP_LINEAR",
    "EP_SINE",
    "EP_QUADRATIC_EASE_IN",
    "EP_QUADRATIC_EASE_OUT",
    "EP_QUADRATIC_EASE_IN_OUT",
    "EP_QUADRATIC_EASE_OUT_IN",
    "EP_CUBIC_EASE_IN",
    "EP_CUBIC_EASE_OUT",
    "EP_CUBIC_EASE_IN_OUT",
    "EP_CUBIC_EASE_OUT_IN",
    "EP_QUARTIC_EASE_IN",
    "EP_QUARTIC_EASE_OUT",
    "EP_QUARTIC_EASE_IN_OUT",
    "EP_QUARTIC_EASE_OUT_IN",
    "EP_QUINTIC_EASE_IN",
    "EP_QUINTIC_EASE_OUT",
    "EP_QUINTIC_EASE_IN_OUT",
    "EP_QUINTIC_EASE_OUT_IN",
    "EP_SINUSOIDAL_EASE_IN",
    "EP_SINUSOIDAL_EASE_OUT",
    "EP_SINUSOIDAL_EASE_IN_OUT",
    "EP_SINUSOIDAL_EASE_OUT_IN",
    "EP_EXPONENTIAL_EASE_IN",
    "EP_EXPONENTIAL_EASE_OUT",
    "EP_EXPONENTIAL_EASE_IN_OUT",
    "EP_EXPONENTIAL_EASE_OUT_IN",
    "EP_CIRCULAR_EASE_IN",
    "EP_CIRCULAR_EASE_OUT",
    "EP_CIRCULAR_EASE_IN_OUT",
    "EP_CIRCULAR_EASE_OUT_IN",
    "EP_BOUNCE_EASE_IN",
    "EP_BOUNCE_EASE_OUT",
    "EP_BOUNCE_EASE_IN_OUT",
    "EP_BOUNCE_EASE_OUT_IN",
    "EP_ELASTIC_EASE_IN",
    "EP_ELASTIC_EASE_OUT",
    "EP_ELASTIC_EASE_IN_OUT",
    "EP_ELASTIC_EASE_OUT_IN",
    "EP_BACK_EASE_IN",
    "EP_BACK_EASE_OUT",
    "EP_BACK_EASE_IN_OUT",
    "EP_BACK_EASE_OUT_IN",
};

// The item id is the curve's type code and also the index into kCurveKeys, so the order of the
// keys is part of the contract: code 0 is EP_LINEAR and code 5 is EP_QUADRATIC_EASE_OUT_IN. If
// kEasingCurveCount grows, a key must be added too, as an array entry without an initializer is a
// null pointer and still compiles.
void curveItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    for (int32_t type = 0; type < TriggerSystem::kEasingCurveCount; ++type)
        items.push_back({type, ObjectProperty::localizedText(kCurveKeys[type])});
}

bool readRunning(const kz::BaseObject* object)
{
    // A missing curve reads as running, unlike the other curve switches, which read as off.
    const DataSourceCurve* curve = curveOf(object);
    return curve == nullptr || curve->isRunning();
}

// Pausing keeps the place in the period; resuming continues from it (or starts again when the
// curve resets when disabled).
void writeRunning(kz::BaseObject* object, bool running)
{
    // The true allows the node to update after it has stored a changed value. Each curve and
    // random setter called in this file gets it, so an edit is not left waiting.
    if (DataSourceCurve* curve = curveOf(object))
        curve->setRunning(running, true);
}

// The getter is a template argument, so each instantiation is an ordinary function whose address
// fits the reader field of a ToggleRow. The looping, inverted second half and reset rows share
// this one body.
template <bool (DataSourceCurve::*Get)() const>
bool readCurveSwitch(const kz::BaseObject* object)
{
    const DataSourceCurve* curve = curveOf(object);
    return curve != nullptr && (curve->*Get)();
}

// Set has to be a setter with two flags, the new value and the permission to update.
template <void (DataSourceCurve::*Set)(bool, bool)>
void writeCurveSwitch(kz::BaseObject* object, bool on)
{
    if (DataSourceCurve* curve = curveOf(object))
        (curve->*Set)(on, true);
}

int32_t readCurveType(const kz::BaseObject* object)
{
    const DataSourceCurve* curve = curveOf(object);
    // The fallback 0 is a valid item, the linear shape, and equals the default of the type row.
    return curve != nullptr ? curve->getType() : 0;
}

void writeCurveType(kz::BaseObject* object, int32_t itemId)
{
    // The id is clamped to the last type code, because curveItems and kCurveKeys cover no codes
    // beyond it.
    if (DataSourceCurve* curve = curveOf(object))
        curve->setType(TriggerNodeRows::clampItem(itemId, 0, TriggerSystem::kEasingCurveCount - 1), true);
}

// Minimum and maximum show truncated toward zero and keep their fraction.
template <float (DataSourceCurve::*Get)() const>
int32_t readCurveBound(const kz::BaseObject* object)
{
    // A bound of -2.75 shows as -2 and one of 99.75 as 99. Only the shown number is cut; the node
    // is not touched by reading.
    const DataSourceCurve* curve = curveOf(object);
    return curve != nullptr ? kz::truncateToInt32((curve->*Get)()) : 0;
}

// The value is passed on as a float and not rounded here, which is how a bound can hold a fraction
// that its row does not show. Keeping it in range is left to the row, whose setter form is
// Clamped.
template <void (DataSourceCurve::*Set)(float, bool)>
void writeCurveBound(kz::BaseObject* object, float value)
{
    if (DataSourceCurve* curve = curveOf(object))
        (curve->*Set)(value, true);
}

// Duration and start position are whole ticks in the node already, so unlike the bounds they need
// no conversion.
template <int32_t (DataSourceCurve::*Get)() const>
int32_t readCurveTicks(const kz::BaseObject* object)
{
    const DataSourceCurve* curve = curveOf(object);
    return curve != nullptr ? (curve->*Get)() : 0;
}

// The tick count is not checked here; the kTicks row truncates it and keeps it in range before
// this is called.
template <void (DataSourceCurve::*Set)(int32_t, bool)>
void writeCurveTicks(kz::BaseObject* object, int32_t ticks)
{
    if (DataSourceCurve* curve = curveOf(object))
        (curve->*Set)(ticks, true);
}

// ---- The random data source ----

int32_t readSeed(const kz::BaseObject* object)
{
    // The row works with signed numbers while the setter takes an unsigned seed, hence a cast in
    // both directions.
    const DataSourceRandom* random = randomOf(object);
    return random != nullptr ? static_cast<int32_t>(random->getSeed()) : 0;
}

void writeSeed(kz::BaseObject* object, float seed)
{
    // The order of the conversions matters: the float is first cut to a signed whole number, so
    // 41.9 becomes 41, and only then made unsigned. Signed to unsigned conversion is defined for
    // every value, while a direct cast of a float such as -5.0 to unsigned is undefined in C++.
    if (DataSourceRandom* random = randomOf(object))
        random->setSeed(static_cast<uint32_t>(kz::truncateToInt32(seed)), true);
}

// Works as readCurveBound does, but for the random source, whose getters belong to another class
// and so need a template of their own.
template <float (DataSourceRandom::*Get)() const>
int32_t readRandomBound(const kz::BaseObject* object)
{
    const DataSourceRandom* random = randomOf(object);
    return random != nullptr ? kz::truncateToInt32((random->*Get)()) : 0;
}

// Like writeCurveBound, it keeps the fraction and leaves the range to the row.
template <void (DataSourceRandom::*Set)(float, bool)>
void writeRandomBound(kz::BaseObject* object, float value)
{
    if (DataSourceRandom* random = randomOf(object))
        (random->*Set)(value, true);
}

int32_t readInterval(const kz::BaseObject* object)
{
    const DataSourceRandom* random = randomOf(object);
    // The fallback is 60 and not 0 because the interval row starts at 1; 60 is also that row's
    // default.
    return random != nullptr ? random->getInterval() : 60;
}

void writeInterval(kz::BaseObject* object, int32_t ticks)
{
    // The row has already kept the ticks between 1 and kMaxInterval.
    if (DataSourceRandom* random = randomOf(object))
        random->setInterval(ticks, true);
}

// ---- The controller button trigger: its settings are stored as they come ----

void controllerItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // The item ids are the zero-based controller indexes themselves. Another controller needs an
    // item here and a higher limit in writeController.
    TriggerNodeRows::addItems(items, {{0, "EP_MAIN"}, {1, "EP_SECOND"}, {2, "EP_THIRD"}, {3, "EP_FOURTH"}});
}

void stateItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // The ids are the stored state codes, and writeState clamps to the same 0 to 2, so the two
    // have to change together.
    TriggerNodeRows::addItems(items, {{0, "EP_DEFAULT"}, {1, "EP_STUCK"}, {2, "EP_DISABLED"}});
}

int32_t readController(const kz::BaseObject* object)
{
    const TriggerGameControllerButton* button = buttonOf(object);
    // The index is unsigned in the trigger and signed in the row; without a trigger the first
    // controller is shown.
    return button != nullptr ? static_cast<int32_t>(button->getControllerIndex()) : 0;
}

void writeController(kz::BaseObject* object, int32_t itemId)
{
    // The clamp comes before the cast, since a negative id made unsigned would turn into a huge
    // index: -1 ends as 0 here and not as 4294967295.
    if (TriggerGameControllerButton* button = buttonOf(object))
        button->setControllerIndex(static_cast<uint32_t>(TriggerNodeRows::clampItem(itemId, 0, 3)));
}

int32_t readState(const kz::BaseObject* object)
{
    const TriggerGameControllerButton* button = buttonOf(object);
    // Without a trigger the answer is the default state, the same value that the state row in
    // kTabs gives as its default.
    return button != nullptr ? button->getState() : static_cast<int32_t>(TriggerSystem::ControllerButtonDefault);
}

// Every button trigger of the same controller and button shares the state.
void writeState(kz::BaseObject* object, int32_t itemId)
{
    // The clamp has to precede the narrowing to eight bits. An id of 256 becomes 2 this way;
    // narrowed first, it would wrap to 0 and choose another state.
    if (TriggerGameControllerButton* button = buttonOf(object))
        button->setState(static_cast<uint8_t>(TriggerNodeRows::clampItem(itemId, 0, 2)));
}

bool readDiagonal(const kz::BaseObject* object)
{
    const TriggerGameControllerButton* button = buttonOf(object);
    // The flag is a plain public field, so it is read and written directly, with no setter and no
    // update permission.
    return button != nullptr && button->activateOnDiagonal;
}

void writeDiagonal(kz::BaseObject* object, bool on)
{
    if (TriggerGameControllerButton* button = buttonOf(object))
        button->activateOnDiagonal = on;
}

// registerRows passes this table as a template argument, so it has to stay an object with static
// storage and cannot become a local. The same goes for the other row tables.
const ToggleRow kSwitches[] = {
    {OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_ENABLED, 0, true, true, ResolveItself, readRunning, writeRunning, nullptr,
     nullptr, false},
    {OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_LOOPING, 0, true, false, ResolveItself,
     readCurveSwitch<&DataSourceCurve::getLooping>, writeCurveSwitch<&DataSourceCurve::setLooping>, nullptr, nullptr,
     false},
    {OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_INVERT_SECOND_HALF, 0, true, false, ResolveItself,
     readCurveSwitch<&DataSourceCurve::getInvertSecondHalf>, writeCurveSwitch<&DataSourceCurve::setInvertSecondHalf>,
     nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_RESET_WHEN_DISABLED, 0, true, false, ResolveItself,
     readCurveSwitch<&DataSourceCurve::getResetWhenDisabled>, writeCurveSwitch<&DataSourceCurve::setResetWhenDisabled>,
     nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_ACTIVATE_ON_DIAGONAL, 0, true, false, ResolveItself, readDiagonal,
     writeDiagonal, nullptr, nullptr, false},
};

// In each row the item list, the reader and the writer must agree on the same codes, because the
// item id is what gets stored in the node.
const TabRow kTabs[] = {
    {OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_TYPE, 0, true, true, ResolveItself, curveItems,
     TriggerNodeRows::itemOf<readCurveType>, 0, writeCurveType, false, nullptr},
    {OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_CONTROLLER_INDEX, 0, true, true, ResolveItself, controllerItems,
     TriggerNodeRows::itemOf<readController>, 0, writeController, false, nullptr},
    {OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_STATE, 0, true, true, ResolveItself, stateItems,
     TriggerNodeRows::itemOf<readState>, TriggerSystem::ControllerButtonDefault, writeState, false, nullptr},
};

// Minimum and maximum rows span the same range, from -kValueLimit to kValueLimit. The defaults
// give a curve 0 to 100 and a random source 0 to 1000.
const SliderRow kNumbers[] = {
    {OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_MIN, 0, true, true, ResolveItself, -kValueLimit, kValueLimit, 1, 0,
     ObjectProperty::UnitPlain, readCurveBound<&DataSourceCurve::getMinimum>, SetterForm::Clamped,
     writeCurveBound<&DataSourceCurve::setMinimum>, false},
    {OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_MAX, 0, true, true, ResolveItself, -kValueLimit, kValueLimit, 1, 100,
     ObjectProperty::UnitPlain, readCurveBound<&DataSourceCurve::getMaximum>, SetterForm::Clamped,
     writeCurveBound<&DataSourceCurve::setMaximum>, false},
    // The default is drawn afresh for every sheet (buildManualSeed).
    {OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_SEED_MANUALLY, 0, true, true, ResolveItself, 0, kMaxSeed, 1, 0,
     ObjectProperty::UnitPlain, readSeed, SetterForm::Truncated, writeSeed, false},
    {OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_MIN, 0, true, true, ResolveItself, -kValueLimit, kValueLimit, 1, 0,
     ObjectProperty::UnitPlain, readRandomBound<&DataSourceRandom::getMinimum>, SetterForm::Clamped,
     writeRandomBound<&DataSourceRandom::setMinimum>, false},
    {OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_MAX, 0, true, true, ResolveItself, -kValueLimit, kValueLimit, 1, 1000,
     ObjectProperty::UnitPlain, readRandomBound<&DataSourceRandom::getMaximum>, SetterForm::Clamped,
     writeRandomBound<&DataSourceRandom::setMaximum>, false},
};

// Whole ticks: truncated first, then kept in the row's range.
const TicksRow kTicks[] = {
    {OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_DURATION, 0, 1, DataSourceCurve::kMaxTicks, 60,
     readCurveTicks<&DataSourceCurve::getDuration>, writeCurveTicks<&DataSourceCurve::setDuration>},
    {OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_START_POS_TICKS, 0, 0, DataSourceCurve::kMaxTicks, 0,
     readCurveTicks<&DataSourceCurve::getStartPosition>, writeCurveTicks<&DataSourceCurve::setStartPosition>},
    {OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_INTERVAL, 0, 1, DataSourceRandom::kMaxInterval, 60, readInterval,
     writeInterval},
};

// The manual seed offers a fresh random number below the seed limit as its default.
ObjectProperty* buildManualSeed(ObjectGroup& group, int32_t propertyId)
{
    // The table row makes the complete slider with its range, reader and writer; only the default
    // is replaced afterwards, so changes to the row in kNumbers still take effect.
    ObjectProperty* made = TriggerNodeRows::buildTableRow<kNumbers>(group, propertyId);
    // The cast also covers a null result, for which dynamic_cast gives null; the row is then
    // returned as it was built.
    if (auto* scroller = dynamic_cast<ObjectPropertyValueScroller<int32_t>*>(made)) {
        // A local generator is seeded with the low 32 bits of the clock, so no random state is
        // kept between sheets. Two builds in the same millisecond get the same default, and a
        // clock that returns a constant makes it repeatable.
        kz::Random random(static_cast<uint32_t>(g_seedClock()));
        scroller->defaultValue = static_cast<int32_t>(random.nextInt(DataSourceRandom::kMaxSeed));
    }
    return made;
}

// The listener's object on the id's output (397 press, 398 down, 399 release); the group's
// impulse-target setter changes it.
ObjectProperty* buildButtonTarget(ObjectGroup& group, int32_t propertyId)
{
    // The output is worked out once from the id and captured by value, so the reader does not
    // depend on this call's variables when the picker runs it later.
    const uint32_t output = GlueImpulseRows::outputOf(propertyId);
    return PropertyProtocol::buildPicker(group, propertyId, 0, ResolveItself,
                                         [output](kz::BaseObject* object, std::vector<kz::BaseObject*>& targets) {
                                             // The sender is looked up from the object passed in,
                                             // so one reader serves every member of the group.
                                             TriggerNodeRows::addOutputTarget(TriggerNodeRows::senderOf(object), output,
                                                                              targets);
                                         });
}

// These ids share buildButtonTarget, which tells them apart only by what GlueImpulseRows::outputOf
// returns for each.
constexpr int32_t kButtonTargetIds[] = {OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_PRESS,
                                        OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_DOWN,
                                        OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_RELEASE};

} // namespace curve_random_rows

// Affects only sheets built afterwards, as a default already drawn is stored in its row.
void CurveRandomRows::setSeedClock(MillisecondClock clock)
{
    curve_random_rows::g_seedClock = clock != nullptr ? clock : kz::time::getMilliseconds;
}

void CurveRandomRows::registerRows()
{
    using namespace curve_random_rows;
    // Switches, sliders and ticks are registered as float rows; tabs, whose values are item ids,
    // go through the integer registration.
    TriggerNodeRows::registerFloatRows<kSwitches>();
    TriggerNodeRows::registerIntRows<kTabs>();
    TriggerNodeRows::registerFloatRows<kNumbers>();
    TriggerNodeRows::registerFloatRows<kTicks>();
    // The seed's id is also in kNumbers, so its own builder is registered after that table. The
    // table row is still needed, because buildManualSeed builds from it.
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_SEED_MANUALLY, buildManualSeed);
    for (int32_t id : kButtonTargetIds)
        ObjectPropertyRegistry::registerBuilder(id, buildButtonTarget);
}
