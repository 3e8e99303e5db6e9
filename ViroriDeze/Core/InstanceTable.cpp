/*
 * Finds registered objects by context number and instance type. Register and Unregister send
 * context 0 to the inline default slots and other numbers through FindEntry into the vector, while
 * GetInstance reads the vector for every number, 0 included. The slots hold bare pointers:
 * registering neither takes nor releases ownership, so an object must be unregistered before it
 * goes away.
 */
#include "ViroriDeze/Core/InstanceTable.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/SystemError.h"

namespace Vexmar {

namespace {
constexpr qUnsignedInt32 kIndexOutOfRange = 0xE0000003u;
constexpr qUnsignedInt32 kNoContextEntry = 0xE0000008u;
constexpr qUnsignedInt32 kSlotTaken = 0xE000000Fu;
} // namespace

// Distinct from nullptr, which GetInstance returns for a usable context whose slot is empty or
// whose type is out of range. A caller has to test for both before using the pointer.
PseudoSingleton* const InstanceTable::kInvalidInstance = reinterpret_cast<PseudoSingleton*>(~std::uintptr_t(0));
InstantiationContext InstanceTable::s_defaultContext;
std::vector<InstantiationContext*>* InstanceTable::m_pvContextVector = nullptr;

bool InstantiationContext::Register(PseudoSingleton* icElement, qInstanceType icInstanceType)
{
    if (icInstanceType >= InstanceTypeCount) {
        SystemError::Signal(kIndexOutOfRange);
        return false;
    }
    // A taken slot is not overwritten: registering even the same object a second time fails until
    // Unregister has cleared the slot.
    if (m_icInstanceContext[icInstanceType] != nullptr) {
        SystemError::Signal(kSlotTaken);
        return false;
    }
    m_icInstanceContext[icInstanceType] = icElement;
    return true;
}

bool InstantiationContext::Unregister(PseudoSingleton* icElement, qInstanceType icInstanceType)
{
    if (icInstanceType >= InstanceTypeCount) {
        SystemError::Signal(kIndexOutOfRange);
        return false;
    }
    VX_SYSTEMCHECK(m_icInstanceContext[icInstanceType] == icElement);
    m_icInstanceContext[icInstanceType] = nullptr;
    return true;
}

PseudoSingleton* InstantiationContext::Get(qInstanceType icInstanceType) const
{
    // A type out of range answers like an empty slot, without a signal.
    return icInstanceType < InstanceTypeCount ? m_icInstanceContext[icInstanceType] : nullptr;
}

InstantiationContext** InstanceTable::FindEntry(qInstanceContext icInstanceContext)
{
    VX_SYSTEMCHECK(m_pvContextVector != NULL);
    // A missing vector counts as size 0, so every context number then fails the range test below
    // and signals 0xE0000003.
    const std::size_t size = m_pvContextVector != nullptr ? m_pvContextVector->size() : 0;
    VX_SYSTEMCHECK_TEXT(icInstanceContext < size, "icInstanceContext < m_pvContextVector->size()");
    if (icInstanceContext >= size) {
        SystemError::Signal(kIndexOutOfRange);
        return nullptr;
    }
    // The address points into the vector's storage, so it must not be kept across a change of the
    // vector's size. The entry found there may itself be null, which callers have to check.
    return &(*m_pvContextVector)[icInstanceContext];
}

PseudoSingleton* InstanceTable::GetInstance(qInstanceType icInstanceType, qInstanceContext icInstanceContext)
{
    InstantiationContext** entry = FindEntry(icInstanceContext);
    if (entry == nullptr)
        return kInvalidInstance;
    VX_SYSTEMCHECK_TEXT(*entry != NULL, "(*m_pvContextVector)[icInstanceContext] != NULL");
    if (*entry == nullptr)
        return kInvalidInstance;
    return (*entry)->Get(icInstanceType);
}

bool InstanceTable::Register(PseudoSingleton* icElement, qInstanceType icInstanceType, qInstanceContext icInstanceContext)
{
    if (icInstanceContext == 0)
        return s_defaultContext.Register(icElement, icInstanceType);
    InstantiationContext** entry = FindEntry(icInstanceContext);
    if (entry == nullptr)
        return false;
    if (*entry == nullptr) {
        SystemError::Signal(kNoContextEntry);
        return false;
    }
    if (!(*entry)->Register(icElement, icInstanceType)) {
        // The context has already signalled its own cause, so a taken slot produces two signals:
        // 0xE000000F from there, then 0xE0000003 from here.
        SystemError::Signal(kIndexOutOfRange);
        return false;
    }
    return true;
}

bool InstanceTable::Unregister(PseudoSingleton* icElement, qInstanceType icInstanceType, qInstanceContext icInstanceContext)
{
    bool bDone = false;
    if (icInstanceContext == 0) {
        bDone = s_defaultContext.Unregister(icElement, icInstanceType);
    } else if (InstantiationContext** entry = FindEntry(icInstanceContext); entry != nullptr && *entry != nullptr) {
        bDone = (*entry)->Unregister(icElement, icInstanceType);
    }
    // bDone stays false for a context without an entry as well as for a type out of range, so one
    // check covers both.
    VX_SYSTEMCHECK_TEXT(bDone, "false");
    return bDone;
}

InstantiationContext& InstanceTable::DefaultContext() { return s_defaultContext; }

bool InstanceTable::IsValidContext(qInstanceContext icInstanceContext)
{
    // Context 0 needs no vector: while the vector is null, 0 is valid and 1 is not.
    if (icInstanceContext == 0)
        return true;
    return m_pvContextVector != nullptr && icInstanceContext < m_pvContextVector->size()
        && (*m_pvContextVector)[icInstanceContext] != nullptr;
}

qUnsignedInt32 InstanceTable::GetNbExtraContexts()
{
    // Entry 0 of the vector belongs to context 0 and is not counted: 3 entries give 2 extra
    // contexts. A vector that exists is expected to have at least that entry.
    return m_pvContextVector != nullptr ? static_cast<qUnsignedInt32>(m_pvContextVector->size() - 1) : 0;
}

} // namespace Vexmar
