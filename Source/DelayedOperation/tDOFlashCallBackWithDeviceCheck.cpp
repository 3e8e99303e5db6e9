/*
 * Checks the storage device at run time rather than when the call was queued, and swaps one
 * argument before the base class makes the call.
 */
#include "Source/DelayedOperation/tDOFlashCallBackWithDeviceCheck.h"

#include "kz/system/kzStorageDeviceManager.h"
#include "kz/system/kzSystem.h"

void DOFlashCallBackWithDeviceCheck::run()
{
    kz::system::System* system = kz::system::System::getInstance();
    kz::system::StorageDeviceManager* devices = system != nullptr ? system->m_storageDeviceManager : nullptr;
    const bool present = devices != nullptr && devices->isDeviceSelected() && !devices->isDeviceRemoved();
    // An index at or past the argument count changes nothing: with three values, index 2 replaces
    // the last and index 3 none.
    if (!present && m_argumentIndex < m_arguments.size())
        m_arguments[m_argumentIndex] = Value(m_replacement);
    DOFlashCallBack::run();
}
