#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/String.h"

#include <vector>

namespace Vexmar {

// A named process-wide setting. A new setting also gives its value to every setting of the same
// name already listed, then joins the list.
class SystemSetting : public RootObject {
public:
    using List = std::vector<SystemSetting*, MemAllocator<SystemSetting*>>;

    SystemSetting(const qChar* szName, qUnsignedInt32 uiValue);
    ~SystemSetting();
    SystemSetting(const SystemSetting&) = delete;
    SystemSetting& operator=(const SystemSetting&) = delete;

    const String& GetName() const { return m_strName; }
    qUnsignedInt32 GetValue() const { return m_uiValue; }
    qByte GetFlag() const { return m_byFlag; }

    // The list, made by the SDK's start-up; the shutdown unlinks what remains.
    static void StartUpList();
    static void ShutDownList();
    // Null outside the start-up; settings made then are not listed.
    static List* GetList();
    // The first listed setting of the name, or null.
    static SystemSetting* Find(const qChar* szName);

private:
    String m_strName;
    qUnsignedInt32 m_uiValue;
    qByte m_byFlag = 0;
};

} // namespace Vexmar
