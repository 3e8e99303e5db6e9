#pragma once

#include <cstdint>

namespace kz {

class BaseObject;
class InputStream;

namespace graphics::engine {

// The tables from sub-type to constructor through which object streams build their objects. No
// kind registers itself: each module that builds kinds registers them with explicit calls at
// start-up (before the first read), and tests register the kinds they use.
class ObjectFactory {
public:
    // A new object of the kind, default-constructed, holding its creator's reference.
    using Constructor = BaseObject* (*)();

    static constexpr int kMaxSubType = 255;

    // Replaces an earlier constructor of the same sub-type; null removes it. False for sub-type 0.
    static bool registerGraphicsKind(uint8_t subType, Constructor constructor);
    static bool registerPhysicsKind(uint8_t subType, Constructor constructor);
    static bool isGraphicsKindRegistered(uint8_t subType);
    static bool isPhysicsKindRegistered(uint8_t subType);
    // Empties both tables.
    static void clear();

    // Builds the kind and reads its record. Null for a kind not registered, and for a record
    // that cannot be read whole (the object is then released).
    static BaseObject* createGraphics(uint8_t subType, InputStream& in);
    static BaseObject* createPhysics(uint8_t subType, InputStream& in);
};

} // namespace graphics::engine
} // namespace kz
