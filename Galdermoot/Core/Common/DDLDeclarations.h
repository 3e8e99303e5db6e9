#pragma once

#include "ViroriDeze/Core/PseudoGlobalVariable.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vexmar {

// The declaration table of one protocol family, one value per instance context. Tables are made
// by explicit registration (the core's by GaldermootInitialize, a service's by its first client)
// and live until the back end's layer stops.
class DDLDeclarations {
public:
    explicit DDLDeclarations(bool bGiven = true) : m_bGiven(bGiven) {}
    virtual ~DDLDeclarations() = default;

    // The families' serialized declarations have no reader in this program, so declaring
    // touches nothing but the table itself.
    virtual void Declare() {}

    // Registers the family's table once; false when it was registered already.
    template <typename Table>
    static bool Register(const qChar* szFamily)
    {
        if (IsRegistered(szFamily))
            return false;
        auto pSlot = std::make_unique<Slot<Table>>();
        pSlot->m_table.GetCurrent().Declare();
        return Adopt(szFamily, std::move(pSlot));
    }
    static bool IsRegistered(const qChar* szFamily);
    static qUnsignedInt32 GetNbRegistered();
    // Every table, in reverse order of registration.
    static void UnregisterAll();

    qUnsignedInt32 m_uiFirst = 0;
    bool m_bFirst = false;
    qUnsignedInt32 m_uiSecond = 0;
    bool m_bGiven;

private:
    struct SlotBase {
        virtual ~SlotBase() = default;
    };
    template <typename Table>
    struct Slot : SlotBase {
        PseudoGlobalVariable<Table> m_table{Table()};
    };
    using SlotList = std::vector<std::pair<std::string, std::unique_ptr<SlotBase>>>;
    static bool Adopt(const qChar* szFamily, std::unique_ptr<SlotBase> pSlot);
    static SlotList& Slots();
};

} // namespace Vexmar
