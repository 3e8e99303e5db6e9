/*
 * Links the variables through their own next pointers, so the list allocates nothing. They join in
 * their constructor and leave in their destructor.
 */
#include "ViroriDeze/Core/PseudoGlobalVariable.h"

namespace Vexmar {

namespace {
// Constant initialisation sets both before any constructor of a global runs, so variables in other
// source files can register during static start-up.
PseudoGlobalVariableRoot* s_pHead = nullptr;
qUnsignedInt32 s_uiCount = 0;
} // namespace

void PseudoGlobalVariableList::AddVariable(PseudoGlobalVariableRoot* pVariable)
{
    VX_SYSTEMCHECK(pVariable != NULL);
    if (pVariable == nullptr)
        return;
    if (s_pHead == nullptr) {
        s_pHead = pVariable;
    } else {
        PseudoGlobalVariableRoot* last = s_pHead;
        while (last->GetNext() != nullptr)
            last = last->GetNext();
        last->SetNext(pVariable);
    }
    ++s_uiCount;
}

void PseudoGlobalVariableList::RemoveVariable(PseudoGlobalVariableRoot* pVariable)
{
    PseudoGlobalVariableRoot* pPrev = nullptr;
    PseudoGlobalVariableRoot* it = s_pHead;
    while (it != nullptr && it != pVariable) {
        pPrev = it;
        it = it->GetNext();
    }
    // Returning here leaves the count as it was.
    if (it == nullptr)
        return;
    if (it == s_pHead) {
        s_pHead = it->GetNext();
    } else {
        VX_SYSTEMCHECK(pPrev != NULL);
        pPrev->SetNext(it->GetNext());
    }
    // Cleared only after the neighbour has taken over the link; added again later, the variable
    // brings no old successors with it.
    it->SetNext(nullptr);
    --s_uiCount;
}

PseudoGlobalVariableRoot* PseudoGlobalVariableList::GetFirst() { return s_pHead; }
qUnsignedInt32 PseudoGlobalVariableList::GetNbVariables() { return s_uiCount; }

} // namespace Vexmar
