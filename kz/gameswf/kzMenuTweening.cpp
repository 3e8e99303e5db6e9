/*
 * Runs script tweens natively: one function turns a call's targets and parameters into entries of
 * the tweener's "_tweenList", the other walks that list on each pass, writes eased values to the
 * targets, fires the callbacks and drops finished entries. The tween state is kept as members of
 * the script objects, so script can read and change it between passes and also from callbacks in
 * the middle of one. The clocks "_currentTime" and "_currentTimeFrame" are only read here; they
 * have to be advanced elsewhere for a tween to progress. An entry takes its start values on its
 * first due pass, not when it is added.
 */
#include "kz/gameswf/kzMenuTweening.h"

#include "kz/gameswf/kzEasing.h"

#include "kz/swf/as_array.h"
#include "kz/swf/as_environment.h"
#include "kz/swf/as_function.h"
#include "kz/swf/as_object.h"
#include "kz/swf/builtin_tables.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kz {

namespace {

using gameswf::as_array;
using gameswf::as_object;
using gameswf::as_value;

// A null object gives undefined, so look-ups can be chained without a test at each link.
as_value memberOf(as_object* object, std::string_view name)
{
    as_value value;
    if (object != nullptr)
        object->get_member(name, &value);
    return value;
}

// Tells presence apart from value: a member that exists but holds undefined counts here, while
// isDefined rejects it.
bool hasMember(as_object* object, std::string_view name)
{
    as_value value;
    return object != nullptr && object->get_member(name, &value);
}

// A member present and not undefined.
bool isDefined(as_object* object, std::string_view name) { return !memberOf(object, name).is_undefined(); }

// Truncation toward zero that stays defined for NaN and values past the int range.
int truncated(float value)
{
    // NaN is the one value that differs from itself.
    if (!(value == value))
        return 0;
    // The constant rounds to 2147483648.0f, so the test catches exactly the floats that no longer
    // fit. The next smaller float, 2147483520, still converts.
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int>(value);
}

// The downcast is valid only after is_array has answered; other values, objects included, give
// null.
as_array* arrayOf(const as_value& value)
{
    as_object* object = value.to_object();
    return object != nullptr && object->is_array() ? static_cast<as_array*>(object) : nullptr;
}

// The transition must be a script function; its name picks the equation.
EasingFunction findEasing(const as_value& transition)
{
    // Only the function's name is used, its script body is not run. A transition that is no
    // function, such as a name that was not resolved, falls back to easeNone.
    const gameswf::as_function* function = transition.to_function();
    return function == nullptr ? &Easing::easeNone : Easing::find(function->name());
}

// The merged parameter object: the library's chain function over the caller's parameters, or the
// parameters themselves when the library has no chain function.
as_value mergedParameters(const gameswf::fn_call& call, gameswf::player* owner, as_object* tweener)
{
    // A link absent from caurina.transitions.TweenListObj turns the chain null, and the remaining
    // look-ups then pass undefined down to the function test.
    as_object* global = call.env->get_root()->get_global();
    as_object* chain = memberOf(global, "caurina").to_object();
    chain = memberOf(chain, "transitions").to_object();
    chain = memberOf(chain, "TweenListObj").to_object();
    const as_value function = memberOf(chain, "makePropertiesChain");
    if (function.to_function() == nullptr)
        return call.arg(1);
    return owner->call_method(function, as_value(tweener), {call.arg(1)});
}

// Brings the script side of the library up before entries are queued. Each step depends on the
// tweener having the member concerned, so an object without them is left alone. The init call
// comes first because the steps after it read members that it may set.
void startLibrary(gameswf::player* owner, gameswf::root* movie, as_object* tweener)
{
    const as_value self(tweener);
    const as_value inited = memberOf(tweener, "_inited");
    if (hasMember(tweener, "_inited") && !inited.to_bool())
        owner->call_method(memberOf(tweener, "init"), self);
    // When the root object has no member under the controller's name this stays undefined, and the
    // engine is started again even if "_engineExists" is true.
    as_value controller;
    if (hasMember(tweener, "getControllerName")) {
        const std::string name = owner->call_method(memberOf(tweener, "getControllerName"), self).to_string();
        controller = memberOf(movie->get_root_object(), name);
    }
    if (hasMember(tweener, "_engineExists") && (!memberOf(tweener, "_engineExists").to_bool() || controller.is_undefined()))
        owner->call_method(memberOf(tweener, "startEngine"), self);
}

// Builds the per-property record that updateTweenEntry reads. "valueStart" stays undefined until
// the entry's first due pass fills it in, so a delayed tween starts from the value its target has
// by then.
as_object* propertyRecord(gameswf::player* owner, const as_value& valueComplete)
{
    as_object* record = owner->create_object();
    record->set_member("valueStart", as_value());
    record->set_member("valueComplete", valueComplete);
    record->set_member("originalValueComplete", valueComplete);
    record->set_member("arrayIndex", valueComplete);
    record->set_member("extra", valueComplete);
    record->set_member("isSpecialProperty", false);
    record->set_member("hasModifier", false);
    return record;
}

void addTween(const gameswf::fn_call& call)
{
    if (call.nargs < 2 || call.arg(0).is_undefined()) {
        call.result->set_bool(false);
        return;
    }
    gameswf::player* owner = call.env->get_player();
    gameswf::root* movie = call.env->get_root();
    as_object* tweener = call.this_ptr;
    if (owner == nullptr || movie == nullptr || tweener == nullptr)
        return;
    const as_value first = call.arg(0);
    if (!first.is_object())
        return;
    // The targets are copied out of the array because the library calls below run script that
    // could change it. An empty array queues nothing.
    std::vector<as_value> targets;
    if (const as_array* list = arrayOf(first))
        targets = list->elements();
    else
        targets.push_back(first);

    const as_value merged = mergedParameters(call, owner, tweener);
    // Null when the merge yields no object; the reads below then give undefined and the property
    // list stays empty.
    as_object* parameters = merged.to_object();
    startLibrary(owner, movie, tweener);

    // Seconds, or frames with "useFrames". The presence test makes an absent member a plain 0
    // instead of converting undefined to a number.
    const float time = hasMember(parameters, "time") ? memberOf(parameters, "time").to_number() : 0.0f;
    const float delay = hasMember(parameters, "delay") ? memberOf(parameters, "delay").to_number() : 0.0f;
    std::vector<std::pair<std::string, as_value>> properties;
    for (int i = 0; parameters != nullptr && i < parameters->member_count(); ++i)
        properties.emplace_back(parameters->member_name(i), memberOf(parameters, parameters->member_name(i)));

    // A string is looked up in the tweener's "_transitionList", a function given directly is kept,
    // and an undefined transition becomes "easeoutexpo".
    as_value transition = memberOf(parameters, "transition");
    as_object* transitions = memberOf(tweener, "_transitionList").to_object();
    if (transition.is_string() && transitions != nullptr)
        transitions->get_member(transition.to_string(), &transition);
    if (transition.is_undefined() && transitions != nullptr)
        transition = memberOf(transitions, "easeoutexpo");
    const float timeScale = memberOf(tweener, "_timeScale").to_number();
    const bool useFrames = memberOf(parameters, "useFrames").to_bool();

    for (const as_value& target : targets) {
        // Every target needs its own records, since each start value is captured from that target;
        // a shared table would be overwritten by the next one.
        as_object* records = owner->create_object();
        const as_value recordsValue(records);
        for (const auto& property : properties)
            records->set_member(property.first, as_value(propertyRecord(owner, property.second)));
        float timeStart, timeComplete;
        if (useFrames) {
            const float clock = memberOf(tweener, "_currentTimeFrame").to_number();
            timeStart = clock + delay / timeScale;
            timeComplete = clock + (delay + time) / timeScale;
        } else {
            const float clock = memberOf(tweener, "_currentTime").to_number();
            // The clock here counts milliseconds. With clock 5000, delay 0.5, time 2 and scale 2
            // the tween runs from 5000 + 500 / 2 = 5250 to 5000 + 2500 / 2 = 6250.
            timeStart = clock + delay * 1000.0f / timeScale;
            timeComplete = clock + (delay + time) * 1000.0f / timeScale;
        }
        as_object* entry = owner->create_object();
        const as_value entryValue(entry);
        // The copy must come before the fixed fields so that they win over parameters of the same
        // name; the resolved transition, for instance, replaces the name the caller gave. The
        // callbacks and their parameters reach the entry through this copy alone.
        if (parameters != nullptr)
            parameters->copy_members_to(entry);
        entry->set_member("scope", target);
        entry->set_member("timeStart", timeStart);
        entry->set_member("timeComplete", timeComplete);
        entry->set_member("useFrames", useFrames);
        entry->set_member("transition", transition);
        entry->set_member("properties", recordsValue);
        entry->set_member("isPaused", false);
        entry->set_member("timePaused", as_value());
        entry->set_member("isCaller", false);
        entry->set_member("updatesSkipped", 0);
        entry->set_member("timesCalled", 0);
        entry->set_member("skipUpdates", 0);
        entry->set_member("hasStarted", false);
        // Entries already in the list are neither searched nor replaced. When two due tweens drive
        // the same property, the later one in the list writes last.
        if (as_array* list = arrayOf(memberOf(tweener, "_tweenList")))
            list->push(entryValue);
    }
}

// The scope named for one callback, or the tween's target when none was given.
as_value eventScope(as_object* entry, std::string_view member, const as_value& scope)
{
    const as_value own = memberOf(entry, member);
    return own.is_undefined() ? scope : own;
}

// A caller entry calls its transition once per pass, counting the calls, and is finished once
// it has been called "count" times (at once when "count" is not a positive number).
bool updateCaller(gameswf::player* owner, as_object* tweener, as_object* entry)
{
    const float count = memberOf(entry, "count").to_number();
    // Written as a negation so that NaN also ends the entry.
    if (!(count > 0.0f))
        return false;
    const float timeStart = memberOf(entry, "timeStart").to_number();
    const float span = memberOf(entry, "timeComplete").to_number() - timeStart;
    const float timesCalled = memberOf(entry, "timesCalled").to_number();
    // With span 1000, count 4 and one call already made, t is 1000 / 4 * 2 = 500. The number of
    // calls ends the entry, not the clock.
    const float t = span / count * (timesCalled + 1.0f);
    owner->call_method(memberOf(entry, "transition"), as_value(tweener),
        {memberOf(entry, "transitionParams"), span, span, timeStart, t});
    const float called = timesCalled + 1.0f;
    entry->set_member("timesCalled", called);
    return called < count;
}

// False when the entry has finished.
bool updateTweenEntry(gameswf::player* owner, as_object* tweener, as_object* entry)
{
    const bool useFrames = memberOf(entry, "useFrames").to_bool();
    const float clock = memberOf(tweener, useFrames ? "_currentTimeFrame" : "_currentTime").to_number();
    const float timeStart = memberOf(entry, "timeStart").to_number();
    // An entry that is not due stays in the list; the negated test treats a NaN start time the
    // same way.
    if (!(clock >= timeStart))
        return true;
    const as_value scope = memberOf(entry, "scope");
    if (memberOf(entry, "isCaller").to_bool())
        return updateCaller(owner, tweener, entry);

    bool mustUpdate = true;
    if (hasMember(entry, "skipUpdates")) {
        const int skip = truncated(memberOf(entry, "skipUpdates").to_number());
        const int skipped = truncated(memberOf(entry, "updatesSkipped").to_number());
        // With "skipUpdates" 2, an update is followed by two passes that only count, then by the
        // next update: one pass in three. Values below 1 update on every pass.
        mustUpdate = skip < 1 || skipped >= skip;
    }
    const float timeComplete = memberOf(entry, "timeComplete").to_number();
    // Strictly greater: at exactly the end time the tween is still eased, and it finishes on a
    // later pass.
    const bool isOver = clock > timeComplete;
    // The finishing pass must not be skipped, or the target would never receive its end value.
    mustUpdate = mustUpdate || isOver;
    as_object* target = scope.to_object();
    const as_value propertiesValue = memberOf(entry, "properties");
    as_object* properties = propertiesValue.to_object();

    bool update = mustUpdate;
    if (!memberOf(entry, "hasStarted").to_bool()) {
        // Runs before the start values are read, so a property that onStart sets is tweened from
        // its new value.
        if (isDefined(entry, "onStart"))
            owner->call_method(memberOf(entry, "onStart"), as_value(tweener),
                {memberOf(entry, "onStartParams"), eventScope(entry, "onStartScope", scope)});
        for (int i = 0; properties != nullptr && i < properties->member_count(); ++i) {
            as_object* record = properties->member_value(i).to_object();
            if (record == nullptr)
                continue;
            record->set_member("valueStart", memberOf(target, properties->member_name(i)));
        }
        entry->set_member("hasStarted", true);
        // The first due pass writes values whatever "skipUpdates" says.
        update = true;
    } else if (!mustUpdate) {
        entry->set_member("updatesSkipped", memberOf(entry, "updatesSkipped").to_number() + 1.0f);
    }

    if (update) {
        const EasingFunction ease = findEasing(memberOf(entry, "transition"));
        // Setters and watchers on the target may run script that changes the table: re-read its
        // size on every step.
        for (int i = 0; properties != nullptr && i < properties->member_count(); ++i) {
            const std::string name = properties->member_name(i);
            as_object* record = properties->member_value(i).to_object();
            if (record == nullptr)
                continue;
            float value;
            const float end = memberOf(record, "valueComplete").to_number();
            // Writes the stored end value itself, so the result does not depend on how the
            // equation rounds at its end.
            if (isOver) {
                value = end;
            } else if (!memberOf(record, "hasModifier").to_bool()) {
                // With start 10, end 30 and 250 of 1000 elapsed, the equation gets (250, 10, 20,
                // 1000); a linear one returns 15.
                const float b = memberOf(record, "valueStart").to_number();
                const float c = end - b;
                const float d = timeComplete - timeStart;
                // A zero-length tween at its only instant is at its end.
                value = d == 0.0f ? b + c : ease(clock - timeStart, b, c, d);
            } else {
                continue;
            }
            if (target != nullptr)
                target->set_member(name, value);
        }
        entry->set_member("updatesSkipped", 0);
        if (isDefined(entry, "onUpdate"))
            owner->call_method(memberOf(entry, "onUpdate"), eventScope(entry, "onUpdateScope", scope));
    }
    // Called after the final values are written and while the entry is still in the list, since
    // updateTweens removes it only on return.
    if (isOver && isDefined(entry, "onComplete"))
        owner->call_method(memberOf(entry, "onComplete"), eventScope(entry, "onCompleteScope", scope),
            {memberOf(entry, "onCompleteParams")});
    return !isOver;
}

// Removes the entry where it stands, or where callbacks have moved it.
void removeEntry(as_array* list, int index, const as_value& entry)
{
    // Callbacks may have added or removed entries during the update, so the index is trusted only
    // if the same object is still there. An entry that script has already taken out is simply not
    // found.
    if (index < list->size() && list->at(index).strictly_equals(entry)) {
        list->remove_at(index);
        return;
    }
    for (int i = 0; i < list->size(); ++i) {
        if (list->at(i).strictly_equals(entry)) {
            list->remove_at(i);
            return;
        }
    }
}

void updateTweens(const gameswf::fn_call& call)
{
    // Set before the early return, so a tweener without a list also answers true.
    call.result->set_bool(true);
    gameswf::player* owner = call.env->get_player();
    as_object* tweener = call.this_ptr;
    const as_value listValue = memberOf(tweener, "_tweenList");
    as_array* list = arrayOf(listValue);
    if (owner == nullptr || list == nullptr)
        return;
    const as_value self(tweener);
    // The index advances only past entries that stay, because a removal moves the next one into
    // the same place. The size is read again each time, so tweens appended by callbacks are
    // reached in the same pass.
    for (int i = 0; i < list->size() && !owner->aborted();) {
        const as_value entryValue = list->at(i);
        as_object* entry = entryValue.to_object();
        // Slots that hold no object, or an object without "isPaused", are not tween entries and
        // are dropped.
        if (entry == nullptr || !hasMember(entry, "isPaused")) {
            list->remove_at(i);
            continue;
        }
        // A paused entry is passed over without touching its times or counters.
        if (memberOf(entry, "isPaused").to_bool()) {
            ++i;
            continue;
        }
        if (updateTweenEntry(owner, tweener, entry)) {
            ++i;
            continue;
        }
        removeEntry(list, i, entryValue);
    }
}

// Both functions take the tweener from the call's this pointer, so script has to call them as its
// methods.
void installTweenBuiltins()
{
    gameswf::builtin_tables::add(gameswf::BUILTIN_OBJECT, "addTween", addTween);
    gameswf::builtin_tables::add(gameswf::BUILTIN_OBJECT, "updateTweens", updateTweens);
    Easing::registerAll();
}

} // namespace

// Only hands the installer to the builtin tables; the functions and easing equations are added
// when that installer runs.
void installMenuTweening() { gameswf::builtin_tables::register_installer(installTweenBuiltins); }

} // namespace kz
