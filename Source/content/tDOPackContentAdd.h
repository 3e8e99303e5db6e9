#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzDynamicArray.h"

#include <cstdint>

class DLCHandler;

// Hands the packs that an enumeration accepted to the main thread, which adds their content to
// the game between frames (row 0).
class DOPackContentAdd : public DelayedOperation {
public:
    DOPackContentAdd(DLCHandler& handler, const kz::DynamicArray<int32_t>& added) : m_handler(handler), m_added(added)
    {
    }
    void run() override;

private:
    DLCHandler& m_handler;
    kz::DynamicArray<int32_t> m_added;
};
