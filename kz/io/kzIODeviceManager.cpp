/*
 * Keeps open devices in an array of reusable slots and one driver entry per device type, behind
 * one spin lock. Each device carries its own index, so adding and removing first check that the
 * slot at that index points back at the device.
 */
#include "kz/io/kzIODeviceManager.h"

#include "kz/base/kzLogSink.h"
#include "kz/io/kzIODevice.h"

namespace kz::io {

const SettingsSchema& IODeviceManager::Settings::schema()
{
    using S = IODeviceManager::Settings;
    static const SettingsSchema schema = SettingsSchema::of<S>().table<&S::m_options>(S::kOptionNames);
    return schema;
}

IODeviceManager::IODeviceManager() : m_freeIndices(4) {}

IODeviceManager::~IODeviceManager() = default;

int32_t IODeviceManager::addDevice(IODevice* device)
{
    if (device == nullptr)
        return -1;
    m_lock.enter();
    int32_t index = device->getIndex();
    if (index >= 0 && index < m_devices.getCount() && m_devices[index].m_device == device &&
        m_devices[index].m_used != 0) {
        m_lock.leave();
        return index;
    }
    // If devices 0, 1 and 2 exist and 1 and then 0 are removed, the next three adds get 1, 0 and
    // 3.
    if (!m_freeIndices.pop(index))
        index = m_indicesHandedOut++;
    // A new index equals the array's length, so one pushBack is enough; a recycled index is
    // already in range.
    if (index >= m_devices.getCount())
        m_devices.pushBack(DeviceSlot{});
    DeviceSlot& slot = m_devices[index];
    slot.m_used = 1;
    slot.m_device = device;
    ++m_deviceCount;
    device->setIndex(index);
    m_lock.leave();
    return index;
}

void IODeviceManager::removeDevice(IODevice* device)
{
    if (device == nullptr)
        return;
    m_lock.enter();
    const int32_t index = device->getIndex();
    // Without this match a second removal could queue the same index twice, and two devices would
    // then share a slot.
    if (index >= 0 && index < m_devices.getCount() && m_devices[index].m_used != 0 &&
        m_devices[index].m_device == device) {
        m_freeIndices.push(index);
        m_devices[index] = DeviceSlot{};
        --m_deviceCount;
        device->setIndex(-1);
    }
    m_lock.leave();
}

// The lock covers the lookup alone and does not keep the device alive for the caller.
IODevice* IODeviceManager::getDevice(int32_t index)
{
    m_lock.enter();
    IODevice* device = index >= 0 && index < m_devices.getCount() && m_devices[index].m_used != 0
                           ? m_devices[index].m_device
                           : nullptr;
    m_lock.leave();
    return device;
}

int32_t IODeviceManager::getDeviceCount()
{
    m_lock.enter();
    const int32_t count = m_deviceCount;
    m_lock.leave();
    return count;
}

bool IODeviceManager::registerDriver(uint8_t deviceType, IODriver* driver)
{
    if (deviceType >= kDriverEntryCount || driver == nullptr) {
        KZ_LOG_ERROR("Cannot register IO driver %p for device type %u\n", static_cast<void*>(driver),
                     static_cast<unsigned>(deviceType));
        return false;
    }
    m_lock.enter();
    // Registering a type again replaces its entry, while the earlier driver keeps its slot in
    // m_drivers. The manager does not delete drivers.
    m_drivers.pushBack(DriverSlot{1, driver});
    ++m_driverCount;
    DriverEntry& entry = m_entries[deviceType];
    entry.m_driver = driver;
    entry.m_handlers[IOEvent::CategoryData] = driver->getHandler(IOEvent::CategoryData);
    entry.m_handlers[IOEvent::CategoryControl] = driver->getHandler(IOEvent::CategoryControl);
    m_lock.leave();
    return true;
}

bool IODeviceManager::getDriverEntry(uint8_t deviceType, DriverEntry& entry)
{
    if (deviceType >= kDriverEntryCount)
        return false;
    m_lock.enter();
    entry = m_entries[deviceType];
    m_lock.leave();
    return true;
}

} // namespace kz::io
