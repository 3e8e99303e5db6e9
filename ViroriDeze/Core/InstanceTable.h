#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <cstdint>
#include <vector>

namespace Vexmar {

class PseudoSingleton;

using qInstanceContext = qUnsignedInt32;
using qInstanceType = qUnsignedInt32;

// The instance types objects register under.
enum InstanceType : qInstanceType {
    InstanceTypeNetwork = 1,
    InstanceTypeCore = 3,
    InstanceTypeBackEndCore = 11,
    InstanceTypeCount = 12,
};

// The object slots of one instance context, indexed by instance type.
class InstantiationContext {
public:
    // Fails with 0xE0000003 for a type out of range and 0xE000000F for a taken slot.
    bool Register(PseudoSingleton* icElement, qInstanceType icInstanceType);
    bool Unregister(PseudoSingleton* icElement, qInstanceType icInstanceType);
    PseudoSingleton* Get(qInstanceType icInstanceType) const;

    PseudoSingleton* m_icInstanceContext[InstanceTypeCount] = {};
};

// The process-wide table of instance contexts: context 0's slots held inline, further contexts
// in a vector that exists only once a host enables them (none does here).
class InstanceTable {
public:
    // What a failed look-up answers.
    static PseudoSingleton* const kInvalidInstance;

    static PseudoSingleton* GetInstance(qInstanceType icInstanceType, qInstanceContext icInstanceContext);
    static bool Register(PseudoSingleton* icElement, qInstanceType icInstanceType, qInstanceContext icInstanceContext);
    static bool Unregister(PseudoSingleton* icElement, qInstanceType icInstanceType, qInstanceContext icInstanceContext);
    static InstantiationContext& DefaultContext();
    // Context 0, or a context below the vector's size with an entry.
    static bool IsValidContext(qInstanceContext icInstanceContext);
    static qUnsignedInt32 GetNbExtraContexts();

private:
    // Checks the vector and the number against it; signals 0xE0000003 when out of range.
    static InstantiationContext** FindEntry(qInstanceContext icInstanceContext);

    static InstantiationContext s_defaultContext;
    static std::vector<InstantiationContext*>* m_pvContextVector;
};

} // namespace Vexmar
