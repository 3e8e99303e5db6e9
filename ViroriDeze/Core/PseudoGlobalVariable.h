#pragma once

#include "ViroriDeze/Core/PseudoSingleton.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Bridge/ealmem.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <new>

namespace Vexmar {

// Base of every per-context process-wide value; all of them sit in one list.
class PseudoGlobalVariableRoot {
public:
    // The number of value slots each variable's per-context array has; 1 here, so every
    // variable holds only its context-0 value.
    static constexpr qUnsignedInt32 s_uiNbOfExtraContexts = 1;

    PseudoGlobalVariableRoot() = default;
    PseudoGlobalVariableRoot(const PseudoGlobalVariableRoot&) = delete;
    PseudoGlobalVariableRoot& operator=(const PseudoGlobalVariableRoot&) = delete;
    virtual ~PseudoGlobalVariableRoot() = default;

    virtual void AllocateExtraContexts() = 0;
    virtual void FreeExtraContexts() = 0;
    virtual void ResetContext(qInstanceContext icContext) = 0;
    virtual PseudoGlobalVariableRoot* GetNext() const { return m_pNext; }
    virtual void SetNext(PseudoGlobalVariableRoot* pNext) { m_pNext = pNext; }

private:
    PseudoGlobalVariableRoot* m_pNext = nullptr;
};

// The process-wide list of pseudo-globals.
class PseudoGlobalVariableList {
public:
    static void AddVariable(PseudoGlobalVariableRoot* pVariable);
    // A variable not in the list is ignored.
    static void RemoveVariable(PseudoGlobalVariableRoot* pVariable);
    static PseudoGlobalVariableRoot* GetFirst();
    static qUnsignedInt32 GetNbVariables();
};

// A value per instance context. Context 0 uses the value held here; other contexts use the
// array, which exists only while more than one context slot is configured.
template <typename T>
class PseudoGlobalVariable : public PseudoGlobalVariableRoot {
public:
    explicit PseudoGlobalVariable(const T& initial) : m_value(initial), m_default(initial)
    {
        PseudoGlobalVariableList::AddVariable(this);
        if (s_uiNbOfExtraContexts > 1)
            AllocateExtraContexts();
    }
    ~PseudoGlobalVariable() override
    {
        PseudoGlobalVariableList::RemoveVariable(this);
        FreeExtraContexts();
    }

    T& Get(qInstanceContext icInstanceContext)
    {
        VX_SYSTEMCHECK(icInstanceContext < s_uiNbOfExtraContexts);
        if (icInstanceContext == 0)
            return m_value;
        VX_SYSTEMCHECK(m_pValueInContextList != NULL);
        return m_pValueInContextList[icInstanceContext];
    }
    T& GetCurrent()
    {
        return Get(SdkSwitches::AreContextsEnabled() ? PseudoSingleton::GetCurrentContext() : 0);
    }
    bool HasContextArray() const { return m_pValueInContextList != nullptr; }

    void AllocateExtraContexts() override
    {
        if (m_pValueInContextList != nullptr)
            return;
        void* block = EalMemAlloc(sizeof(T) * s_uiNbOfExtraContexts, 4, 0, kSdkModuleTag, EAL_MEM_ALLOC_PLAIN,
                                  "qAllocFree", __FILE__, __LINE__);
        m_pValueInContextList = static_cast<T*>(block);
        for (qUnsignedInt32 i = 0; i < s_uiNbOfExtraContexts; ++i)
            ::new (&m_pValueInContextList[i]) T(m_default);
    }
    void FreeExtraContexts() override
    {
        if (m_pValueInContextList == nullptr)
            return;
        for (qUnsignedInt32 i = 0; i < s_uiNbOfExtraContexts; ++i)
            m_pValueInContextList[i].~T();
        EalMemFree(m_pValueInContextList, EAL_MEM_FREE_PLAIN);
        m_pValueInContextList = nullptr;
    }
    void ResetContext(qInstanceContext icContext) override
    {
        VX_SYSTEMCHECK_TEXT(icContext < s_uiNbOfExtraContexts, "icContext<s_uiNbOfExtraContexts");
        if (icContext == 0)
            m_value = m_default;
        else if (m_pValueInContextList != nullptr)
            m_pValueInContextList[icContext] = m_default;
    }

private:
    T* m_pValueInContextList = nullptr;
    T m_value;
    T m_default;
};

} // namespace Vexmar
