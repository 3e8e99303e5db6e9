/*
 * Carries a queued interrupt to its device. The interrupt looks up the driver entry registered for
 * the device's type and calls that entry's handler for the event's category; the default handler
 * then picks the device method from the event's operation.
 */
#include "kz/io/kzIODriver.h"

#include "kz/base/kzLogSink.h"
#include "kz/io/kzIODevice.h"
#include "kz/io/kzIODeviceManager.h"
#include "kz/io/kzIOSubSystem.h"

namespace kz::io {

void IOInterrupt::run()
{
    IOSubSystem* subsystem = IOSubSystem::getInstance();
    if (subsystem == nullptr || m_device == nullptr)
        return;
    IODeviceManager::DriverEntry entry;
    const uint8_t category = m_event.m_category;
    // The category is checked here because it indexes the entry's handler array below: 1 and 2
    // pass, while 0 and anything from 3 up is logged and the interrupt dropped.
    if (!subsystem->getDeviceManager().getDriverEntry(m_device->getType(), entry) || entry.m_driver == nullptr ||
        category == IOEvent::CategoryNone || category >= IOEvent::kCategoryCount) {
        KZ_LOG_ERROR("No IO driver for device type %u, category %u\n", static_cast<unsigned>(m_device->getType()),
                     static_cast<unsigned>(category));
        return;
    }
    const IODriver::Handler handler = entry.m_handlers[category];
    if (handler != nullptr)
        (entry.m_driver->*handler)(*this);
}

IODriver::Handler IODriver::getHandler(uint8_t)
{
    return &IODriver::onInterrupt;
}

void IODriver::onInterrupt(IOInterrupt& interrupt)
{
    IODevice* device = interrupt.m_device;
    switch (interrupt.m_event.m_operation) {
    // Both IOEvent constructors leave the operation at 0, so an event queued before its operation
    // was set ends up here.
    case IOEvent::OperationNone:
        KZ_LOG_ERROR("Invalid IO operation %u\n", 0u);
        break;
    case IOEvent::OperationQuery:
        if (device != nullptr)
            device->handleQuery(interrupt.m_event);
        break;
    case IOEvent::OperationCommand:
        if (device != nullptr)
            device->handleCommand(interrupt.m_event);
        break;
    case IOEvent::OperationDeliver:
        if (device != nullptr)
            device->deliver(interrupt.m_event);
        break;
    default:
        break;
    }
}

} // namespace kz::io
