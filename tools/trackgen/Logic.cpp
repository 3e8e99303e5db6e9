// The logic section of a track description, put on the track's nodes through the setters the
// editor's property handlers call, so that the written file is what an author's edit would save.

#include "tools/trackgen/Logic.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/logic/Events/tEventFlagSwitch.h"
#include "Source/gameplay/logic/Events/tEventObjectTransform.h"
#include "Source/gameplay/logic/tContactTrigger.h"
#include "Source/gameplay/logic/tEvent.h"
#include "Source/gameplay/logic/tFilterImpulseDelay.h"
#include "Source/gameplay/logic/tTriggerArea.h"
#include "Source/gameplay/logic/tTriggerCheckpoint.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "kz/base/kzDBNode.h"

#include <cstdlib>
#include <functional>
#include <sstream>

namespace trackgen {
namespace {

using TriggerSystem::ContactTrigger;
using TriggerSystem::Event;
using TriggerSystem::EventFlagSwitch;
using TriggerSystem::EventObjectTransform;
using TriggerSystem::FilterImpulseDelay;
using TriggerSystem::ImpulseSender;
using TriggerSystem::TriggerArea;
using TriggerSystem::TriggerCheckpoint;

// False means that the attribute is missing, and "text" is then left as it was. An attribute that
// is present but empty still counts as found; whether that is acceptable is up to the caller.
bool textOf(const kz::DBNode& node, const char* key, std::string& text)
{
    const kz::DBValue* value = node.getValue(kz::HashKey(key));
    if (value == nullptr)
        return false;
    text = value->toString().getData();
    return true;
}

// The value's numbers, exactly `count` of them.
bool numbers(const std::string& value, float* out, int count)
{
    std::istringstream text(value);
    for (int i = 0; i < count; ++i)
        if (!(text >> out[i]))
            return false;
    // Anything but white space after the last number fails the value. With a count of 3, "1 2 3"
    // passes, "1 2" stops in the loop and "1 2 3 4" leaves "4" in "rest". On failure "out" may
    // already hold the first numbers, so callers must not use it then.
    std::string rest;
    return !(text >> rest);
}

bool integer(const std::string& value, int32_t& out)
{
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: "12" gives 12, "0x10" gives 16 and "010" gives 8.
    // The mask fields can therefore be written in hexadecimal.
    const long number = std::strtol(value.c_str(), &end, 0);
    out = static_cast<int32_t>(number);
    // The whole text must have been used: "12a" stops at the "a" and fails. The empty text needs
    // its own test, because there "end" points at the terminator as well. "out" is written even
    // when the result is false.
    return !value.empty() && *end == '\0';
}

// Takes 0 and 1 alone, so "2" and "true" both fail, and "out" keeps its value on failure.
bool flag(const std::string& value, bool& out)
{
    int32_t number = 0;
    if (!integer(value, number) || (number != 0 && number != 1))
        return false;
    out = number != 0;
    return true;
}

// One field of a node kind: whether the node is of the kind, and the setter (false: the value
// does not read).
struct Field {
    const char* name;
    // Gets the object rather than a node, so that each field looks up its own node kind and can
    // turn down an object that lacks it.
    std::function<bool(kz::BaseObject*, TriggerSystemManager&, const std::string&)> apply;
};

// Has no general definition on purpose of the specializations below: a field for a new node kind
// needs its own nodeOf, or the program does not link. Each gives null for an object without a node
// of that kind, since a dynamic_cast of null is null too.
template <class Node>
Node* nodeOf(kz::BaseObject* object, TriggerSystemManager& manager);

template <>
ContactTrigger* nodeOf<ContactTrigger>(kz::BaseObject* object, TriggerSystemManager& manager)
{
    return dynamic_cast<ContactTrigger*>(manager.findTrigger(object));
}
template <>
TriggerArea* nodeOf<TriggerArea>(kz::BaseObject* object, TriggerSystemManager& manager)
{
    return dynamic_cast<TriggerArea*>(manager.findTrigger(object));
}
template <>
TriggerCheckpoint* nodeOf<TriggerCheckpoint>(kz::BaseObject* object, TriggerSystemManager& manager)
{
    return dynamic_cast<TriggerCheckpoint*>(manager.findTrigger(object));
}
template <>
FilterImpulseDelay* nodeOf<FilterImpulseDelay>(kz::BaseObject* object, TriggerSystemManager& manager)
{
    return dynamic_cast<FilterImpulseDelay*>(manager.findFilter(object));
}
template <>
Event* nodeOf<Event>(kz::BaseObject* object, TriggerSystemManager& manager)
{
    // No cast here, so a field of Event fits each kind of event: "resetOnRespawn" can be set on a
    // flag switch as well as on an object transform.
    return manager.findEvent(object);
}
template <>
EventObjectTransform* nodeOf<EventObjectTransform>(kz::BaseObject* object, TriggerSystemManager& manager)
{
    return dynamic_cast<EventObjectTransform*>(manager.findEvent(object));
}
template <>
EventFlagSwitch* nodeOf<EventFlagSwitch>(kz::BaseObject* object, TriggerSystemManager& manager)
{
    return dynamic_cast<EventFlagSwitch*>(manager.findEvent(object));
}

// A field of the node kind whose value is read by `read` into T and handed to `set`.
template <class Node, class T>
Field field(const char* name, bool (*read)(const std::string&, T&), std::function<void(Node&, T)> set)
{
    // "read" and "set" are captured by value because the Field stays in the static list of
    // fields() long after this call has returned.
    return Field{name, [read, set](kz::BaseObject* object, TriggerSystemManager& manager, const std::string& value) {
                     Node* node = nodeOf<Node>(object, manager);
                     T parsed{};
                     // The value is read into a local first, so a text that reads only in part,
                     // such as "1 2" for a position, never reaches the node.
                     if (node == nullptr || !read(value, parsed))
                         return false;
                     set(*node, parsed);
                     return true;
                 }};
}

// The three numbers are separated by white space, as in "0 1.5 0"; "0,1.5,0" fails at the first
// comma.
bool vector3(const std::string& value, kz::Vector3<float>& out)
{
    float parts[3];
    if (!numbers(value, parts, 3))
        return false;
    out = kz::Vector3<float>(parts[0], parts[1], parts[2]);
    return true;
}

bool real(const std::string& value, float& out)
{
    return numbers(value, &out, 1);
}

// The area's shapes by name.
bool shape(const std::string& value, int32_t& out)
{
    // The position in this list is the number given to setShape(), so "box" is 0 and "sphere" is
    // 3. Reordering the names would change the shape that existing descriptions get, and a new
    // name also needs the loop's bound raised.
    static const char* const kNames[] = {"box", "square", "rectangle", "sphere"};
    for (int32_t i = 0; i < 4; ++i)
        if (value == kNames[i]) {
            out = i;
            return true;
        }
    return false;
}

// The flag switch's type by its editor label ("EP_HIDDEN", "EP_TOGGLE", ...).
Field switchTypeField()
{
    // Written out instead of going through field(), because the labels come from the node itself
    // and a plain reading function has no access to it.
    return Field{"type", [](kz::BaseObject* object, TriggerSystemManager& manager, const std::string& value) {
                     EventFlagSwitch* node = nodeOf<EventFlagSwitch>(object, manager);
                     // The null test sits in the loop's condition: without a flag switch the loop
                     // does not run and the setting fails. The range includes both ends, and types
                     // without a label are passed over.
                     for (int32_t type = EventFlagSwitch::kTypeOff; node != nullptr && type <= EventFlagSwitch::kTypeToggle;
                          ++type) {
                         const char* label = node->labelOf(type);
                         if (label != nullptr && value == label) {
                             node->setType(type);
                             return true;
                         }
                     }
                     return false;
                 }};
}

const std::vector<Field>& fields()
{
    // Built at the first call and shared from then on. The names are what a <setting> gives as its
    // "field", and applySetting() tries them from top to bottom. Each template argument pair must
    // match the reader beside it: the bool fields go with flag, the int32_t ones with integer or
    // shape.
    static const std::vector<Field> list = {
        field<TriggerCheckpoint, bool>("sendInRestart", flag, [](TriggerCheckpoint& n, bool v) { n.setSendInRestart(v); }),
        field<ContactTrigger, bool>("disableAfterHit", flag, [](ContactTrigger& n, bool v) { n.disableAfterHit = v; }),
        field<ContactTrigger, int32_t>("tolerance", integer,
                                       [](ContactTrigger& n, int32_t v) { n.setTolerance(static_cast<uint32_t>(v)); }),
        field<TriggerArea, int32_t>("shape", shape, [](TriggerArea& n, int32_t v) { n.setShape(static_cast<uint32_t>(v)); }),
        field<TriggerArea, float>("size", real, [](TriggerArea& n, float v) { n.applySize(v); }),
        field<TriggerArea, int32_t>("classMask", integer,
                                    [](TriggerArea& n, int32_t v) { n.setClassMask(static_cast<uint32_t>(v)); }),
        field<FilterImpulseDelay, int32_t>("delay", integer, [](FilterImpulseDelay& n, int32_t v) { n.setDelay(v); }),
        field<FilterImpulseDelay, bool>("resetInCheckpoint", flag,
                                        [](FilterImpulseDelay& n, bool v) { n.setResetInCheckpoint(v); }),
        field<Event, bool>("resetOnRespawn", flag, [](Event& n, bool v) { n.setResetOnRespawn(v); }),
        switchTypeField(),
        field<EventObjectTransform, bool>("positionLocal", flag,
                                          [](EventObjectTransform& n, bool v) { n.positionLocal = v; }),
        field<EventObjectTransform, bool>("rotationLocal", flag,
                                          [](EventObjectTransform& n, bool v) { n.rotationLocal = v; }),
        field<EventObjectTransform, bool>("transformPosition", flag,
                                          [](EventObjectTransform& n, bool v) { n.transformPosition = v; }),
        field<EventObjectTransform, bool>("transformRotation", flag,
                                          [](EventObjectTransform& n, bool v) { n.transformRotation = v; }),
        field<EventObjectTransform, kz::Vector3<float>>("position", vector3,
                                                        [](EventObjectTransform& n, kz::Vector3<float> v) {
                                                            // The setter takes one axis at a time: the value "0
                                                            // 2 0" arrives as component 0 = 0, component 1 = 2
                                                            // and component 2 = 0.
                                                            n.setPositionComponent(0, v.x);
                                                            n.setPositionComponent(1, v.y);
                                                            n.setPositionComponent(2, v.z);
                                                        }),
        field<EventObjectTransform, kz::Vector3<float>>("rotation", vector3,
                                                        [](EventObjectTransform& n, kz::Vector3<float> v) {
                                                            // The three numbers are handed over as degrees, one
                                                            // axis per call, in the order x, y, z.
                                                            n.setEulerDegrees(0, v.x);
                                                            n.setEulerDegrees(1, v.y);
                                                            n.setEulerDegrees(2, v.z);
                                                        }),
    };
    return list;
}

bool applySetting(TriggerSystemManager& manager, kz::BaseObject* object, const LogicObject& logic,
                  const LogicObject::Setting& setting, std::string& error)
{
    bool known = false;
    for (const Field& candidate : fields()) {
        if (setting.field != candidate.name)
            continue;
        known = true;
        // A refusal does not end the search, so two node kinds may each have a field of the same
        // name and the one the object really has takes the value.
        if (candidate.apply(object, manager, setting.value))
            return true;
    }
    // "known" tells the two failures apart: a field name that is not in the list at all, or one
    // that is there but whose node or value did not fit.
    error = logic.object + ": " + (known ? "the value \"" + setting.value + "\" of \"" + setting.field +
                                               "\" does not read or the node has no such field"
                                         : "no setting \"" + setting.field + "\"");
    return false;
}

// Links outputs first, then adds targets, then applies settings, and stops at the first failure.
// Nothing is undone at that point, so after false the track holds part of the logic and should not
// be written.
bool applyOne(TriggerSystemManager& manager, const NamedObjects& named, const LogicObject& logic, std::string& error)
{
    // Looks names up without adding them to the map; an unknown name gives null, which each use
    // below turns into an error of its own.
    const auto find = [&named](const std::string& name) {
        const auto found = named.find(name);
        return found != named.end() ? found->second : nullptr;
    };
    kz::BaseObject* object = find(logic.object);
    if (object == nullptr) {
        error = "no object named \"" + logic.object + "\"";
        return false;
    }
    // Null is fine as long as the entry has no outputs, so an object with settings alone need not
    // be a sender. The test is made for each link instead.
    ImpulseSender* sender = manager.findSender(object);
    for (const LogicObject::Output& output : logic.outputs) {
        kz::BaseObject* target = find(output.listener);
        TriggerSystem::ImpulseListener* listener = target != nullptr ? manager.findListener(target) : nullptr;
        // The index must be below the output count before setOutput() sees it: a sender with 2
        // outputs takes 0 and 1, and 2 is an error.
        if (sender == nullptr || listener == nullptr || output.index >= sender->getOutputCount()) {
            error = logic.object + ": cannot link output " + std::to_string(output.index) + " to \"" +
                    output.listener + "\"";
            return false;
        }
        sender->setOutput(output.index, listener);
    }
    // As with the sender, a missing event matters only when the entry lists targets.
    Event* event = manager.findEvent(object);
    for (const std::string& name : logic.targets) {
        kz::BaseObject* target = find(name);
        if (event == nullptr || target == nullptr) {
            error = logic.object + ": cannot act on \"" + name + "\"";
            return false;
        }
        event->addTarget(target);
    }
    for (const LogicObject::Setting& setting : logic.settings)
        if (!applySetting(manager, object, logic, setting, error))
            return false;
    return true;
}

} // namespace

// Only collects text: names are not looked up and values not parsed until applyLogic(). The
// entries are appended, so "logic" should come in empty.
bool readLogic(const kz::DBNode& node, LogicObject& logic, std::string& error)
{
    if (!textOf(node, "object", logic.object)) {
        error = "a <logic> without \"object\"";
        return false;
    }
    // Children with another key are skipped without an error.
    for (const kz::DBNode* child = node.getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (child->getKey() == kz::HashKey("output")) {
            LogicObject::Output output;
            std::string index;
            int32_t number = -1;
            // The sign is tested while the number is still signed; "-1" would otherwise become
            // 4294967295 in the unsigned index. The upper limit depends on the sender and is
            // checked in applyOne().
            if (!textOf(*child, "index", index) || !integer(index, number) || number < 0 ||
                !textOf(*child, "listener", output.listener)) {
                error = logic.object + ": an <output> needs \"index\" and \"listener\"";
                return false;
            }
            output.index = static_cast<uint32_t>(number);
            logic.outputs.push_back(output);
        } else if (child->getKey() == kz::HashKey("target")) {
            std::string name;
            if (!textOf(*child, "object", name)) {
                error = logic.object + ": a <target> needs \"object\"";
                return false;
            }
            logic.targets.push_back(name);
        } else if (child->getKey() == kz::HashKey("setting")) {
            LogicObject::Setting setting;
            // The value stays text, because its type depends on the field that applySetting()
            // finds for it.
            if (!textOf(*child, "field", setting.field) || !textOf(*child, "value", setting.value)) {
                error = logic.object + ": a <setting> needs \"field\" and \"value\"";
                return false;
            }
            logic.settings.push_back(setting);
        }
    }
    return true;
}

bool applyLogic(TriggerSystemManager& manager, const NamedObjects& named, const std::vector<LogicObject>& logic,
                std::string& error)
{
    // The setters run as the editor runs them, on the main thread.
    GameUtils::registerThreadRole(GameUtils::ThreadRoleMain);
    bool applied = true;
    // Stops at the first entry that fails, so "error" keeps that entry's message. An empty list
    // counts as applied.
    for (const LogicObject& entry : logic)
        if (!(applied = applyOne(manager, named, entry, error)))
            break;
    // The loop is left by break and not by return so that the role is cleared after a failure too.
    GameUtils::clearThreadRoles();
    return applied;
}

} // namespace trackgen
