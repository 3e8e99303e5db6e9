#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzRingQueue.h"
#include "kz/base/kzSettings.h"
#include "kz/io/kzIODriver.h"
#include "kz/base/kzSpinCriticalSection.h"

#include <cstdint>

namespace kz::io {

class IODevice;

// The open devices, each under an index of its own (freed indices are handed out again, oldest
// first), and the driver of each device type.
class IODeviceManager {
public:
    class Settings : public SettingsOf<Settings> {
    public:
        // Read by nothing; kept so that configurations that set it stay valid.
        KZ_SETTING_ENUM(Option, OptionNone, OptionSomething);

        SettingArray<SettingNumber> m_options;

        static const SettingsSchema& schema();
    };

    static constexpr uint32_t kDriverEntryCount = 7;

    struct DeviceSlot {
        uint8_t m_used = 0;
        IODevice* m_device = nullptr;
    };

    struct DriverSlot {
        uint8_t m_used = 0;
        IODriver* m_driver = nullptr;
    };

    struct DriverEntry {
        IODriver* m_driver = nullptr;
        uint32_t m_reserved = 0;
        // Indexed by event category; 0 is not used.
        IODriver::Handler m_handlers[IOEvent::kCategoryCount] = {};
    };

    IODeviceManager();
    ~IODeviceManager();
    IODeviceManager(const IODeviceManager&) = delete;
    IODeviceManager& operator=(const IODeviceManager&) = delete;

    // Gives the device the oldest freed index, else the next one never handed out. A device that
    // already holds a slot keeps it. Returns the index.
    int32_t addDevice(IODevice* device);
    // Frees the device's index (unless it is -1 or the slot is not the device's) and sets it to -1.
    void removeDevice(IODevice* device);
    // Null for an index that holds no device.
    IODevice* getDevice(int32_t index);
    int32_t getDeviceCount();

    // Fills the driver entry of the device type with the driver and its two handlers. False, with
    // a log line, for a type above 6 or a null driver.
    bool registerDriver(uint8_t deviceType, IODriver* driver);
    // Copies the driver entry of the device type under the lock (drivers register while the I/O
    // thread runs interrupts); false for a type above 6.
    bool getDriverEntry(uint8_t deviceType, DriverEntry& entry);

    Settings& getSettings() { return m_settings; }

private:
    DynamicArray<DeviceSlot> m_devices;
    int32_t m_deviceCount = 0;
    RingQueue<int32_t> m_freeIndices;
    int32_t m_indicesHandedOut = 0;
    DynamicArray<DriverSlot> m_drivers;
    int32_t m_driverCount = 0;
    DriverEntry m_entries[kDriverEntryCount];
    Settings m_settings;
    thread::SpinCriticalSection m_lock;
};

} // namespace kz::io
