#pragma once

#include "Source/DelayedOperation/tDOFlashCallBack.h"

// A menu call one of whose values is replaced by a number when, by the time its row runs, no
// storage device is selected or the selected one has gone.
class DOFlashCallBackWithDeviceCheck : public DOFlashCallBack {
public:
    DOFlashCallBackWithDeviceCheck(uint32_t argumentIndex, int32_t replacement, const char* path, const Value& a0,
                                   const Value& a1, const Value& a2)
        : DOFlashCallBack(path, a0, a1, a2), m_argumentIndex(argumentIndex), m_replacement(replacement)
    {
    }

    void run() override;

    uint32_t m_argumentIndex;
    int32_t m_replacement;
};
