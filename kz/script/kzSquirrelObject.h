#pragma once

#include "kz/base/kzString.h"
#include "platform/sqvm/sqVm.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kz {

namespace script {
struct MachineCore;
}

// A handle to one script value that keeps the value alive while it lives. Handles belong to the
// machine that made them: copying and releasing go through that machine under its lock, and a
// handle outliving its machine holds nothing.
class SquirrelObject {
public:
    SquirrelObject() = default;
    SquirrelObject(const SquirrelObject& other);
    SquirrelObject& operator=(const SquirrelObject& other);
    ~SquirrelObject();

    // Lets the value go; the handle holds null afterwards.
    void reset();

    bool isNull() const { return m_value.m_type == sqvm::Type::Null; }
    sqvm::Type getType() const { return m_value.m_type; }
    // The value as the type says, or 0 / false / "" for another type.
    int32_t toInteger() const;
    float toFloat() const;
    bool toBool() const;
    std::string toText() const;

    const sqvm::Handle& getHandle() const { return m_value; }
    // Pushes the value onto the machine's stack; false when the handle is empty or its machine is
    // not vm.
    bool push(sqvm::Vm& vm) const;
    // Takes the value at index of the machine's stack (left there) into a handle of core; the
    // caller holds the core's lock.
    static SquirrelObject fromStack(const std::shared_ptr<script::MachineCore>& core, int32_t index = -1);

private:
    friend class SquirrelVirtualMachine;

    // Caller holds the core's lock.
    void attach(const std::shared_ptr<script::MachineCore>& core, const sqvm::Handle& value);
    void link();
    void unlink();
    // Releases through the machine (or keeps the value for the machine's close, with the message,
    // when no machine is current); caller holds the core's lock.
    void releaseLocked();
    // The machine is closing: its values go with it.
    void detach();

    std::shared_ptr<script::MachineCore> m_core;
    sqvm::Handle m_value;
    SquirrelObject* m_prev = nullptr;
    SquirrelObject* m_next = nullptr;
};

} // namespace kz
