/*
 * Keeps a process-wide list of the named settings made between StartUpList and ShutDownList.
 * Because a constructor updates its listed namesakes, holders of an older setting see the newest
 * value: after one made with 0 and a second of the same name with 5, both give 5. The list holds
 * plain pointers and does not own the settings.
 */
#include "ViroriDeze/Core/SystemSetting.h"

#include "ViroriDeze/Bridge/ealmem.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <algorithm>

namespace Vexmar {

namespace {
SystemSetting::List* s_pList = nullptr;

const qChar* NameOrEmpty(const String& name) { return name.IsNull() ? "" : name.CStr(); }
} // namespace

SystemSetting::SystemSetting(const qChar* szName, qUnsignedInt32 uiValue) : m_strName(szName), m_uiValue(uiValue)
{
    if (s_pList == nullptr)
        return;
    const qChar* szOwnName = NameOrEmpty(m_strName);
    for (SystemSetting* setting : *s_pList) {
        if (String::AreEqual(NameOrEmpty(setting->m_strName), szOwnName))
            setting->m_uiValue = uiValue;
    }
    s_pList->push_back(this);
}

SystemSetting::~SystemSetting()
{
    if (s_pList == nullptr)
        return;
    List::iterator it = std::find(s_pList->begin(), s_pList->end(), this);
    VX_SYSTEMCHECK(it!=GetList()->end());
    // A setting made while there was no list is not in it, and erase must not be given the end
    // iterator.
    if (it != s_pList->end())
        s_pList->erase(it);
}

void SystemSetting::StartUpList()
{
    if (s_pList == nullptr)
        s_pList = new (EalMemAlloc(sizeof(List), 4, 0, kSdkModuleTag, EAL_MEM_ALLOC_OBJECT, "qAllocFree", __FILE__,
                                   __LINE__)) List();
}

void SystemSetting::ShutDownList()
{
    if (s_pList == nullptr)
        return;
    List* list = s_pList;
    // Cleared first, so a setting destroyed later finds no list and leaves the freed vector alone.
    s_pList = nullptr;
    // Placement new built the vector in SDK memory, so it is destroyed by hand before the memory
    // goes back.
    list->~List();
    EalMemFree(list, EAL_MEM_FREE_OBJECT);
}

SystemSetting::List* SystemSetting::GetList() { return s_pList; }

SystemSetting* SystemSetting::Find(const qChar* szName)
{
    if (s_pList == nullptr)
        return nullptr;
    for (SystemSetting* setting : *s_pList) {
        if (String::AreEqual(NameOrEmpty(setting->m_strName), szName != nullptr ? szName : ""))
            return setting;
    }
    return nullptr;
}

} // namespace Vexmar
