#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TriggerSystemManager;

namespace kz {
class BaseObject;
class DBNode;
} // namespace kz

namespace trackgen {

// The logic of one named object of a description: its output links, the objects its event acts on
// and its settings by field name, in the order the description gives them.
struct LogicObject {
    struct Output {
        uint32_t index = 0;
        std::string listener;
    };
    struct Setting {
        std::string field;
        std::string value;
    };
    std::string object;
    std::vector<Output> outputs;
    std::vector<std::string> targets;
    std::vector<Setting> settings;
};

using NamedObjects = std::map<std::string, kz::BaseObject*>;

// Reads a <logic object="name"> element: <output index="i" listener="name"/>, <target
// object="name"/> and <setting field="name" value="text"/> children. False with the error when an
// attribute is missing.
bool readLogic(const kz::DBNode& node, LogicObject& logic, std::string& error);

// Applies the logic through the nodes' own setters, as the editor's property handlers do: every
// named object must be one of the track's and have the node the entry needs, every field must be
// one the node has and every value must read. False with the error otherwise.
bool applyLogic(TriggerSystemManager& manager, const NamedObjects& named, const std::vector<LogicObject>& logic,
                std::string& error);

} // namespace trackgen
