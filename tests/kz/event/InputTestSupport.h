/*
 * Provides test doubles that write their calls to a journal owned by the test, so the order across
 * several objects can be compared in one vector. A provider adds its device through the service
 * passed to init and withdraws it in shutdown. The journal, the deleted flag and the service are
 * borrowed pointers and must stay valid while in use.
 */
#pragma once

// Listeners and a provider that record what the event manager does with them.

#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzEvent.h"
#include "kz/event/kzEventListener.h"
#include "kz/event/kzEventProvider.h"
#include "kz/event/kzProviderService.h"

#include <functional>
#include <string>
#include <vector>

namespace zvtest {

class RecordingListener : public kz::event::EventListener {
public:
    explicit RecordingListener(std::string name = "", std::vector<std::string>* journal = nullptr,
                               bool answer = true)
        : m_name(std::move(name)), m_journal(journal), m_answer(answer)
    {
    }

    bool onEvent(const kz::event::Event& event) override
    {
        m_types.push_back(event.m_type);
        if (m_journal)
            m_journal->push_back(m_name);
        // Runs after the recording, so events posted by the action are journalled behind the one
        // that caused them.
        if (m_action)
            m_action(event);
        return m_answer;
    }

    std::string m_name;
    std::vector<std::string>* m_journal;
    bool m_answer;
    std::vector<uint32_t> m_types;
    // Runs inside onEvent, for listeners that change the registrations during a delivery.
    std::function<void(const kz::event::Event&)> m_action;
};

// Owns one device of the given class; names the controls of its own device only.
class FakeProvider : public kz::event::EventProvider {
public:
    FakeProvider(std::string name, std::vector<std::string>* journal, bool initResult = true,
                 bool* deleted = nullptr)
        : m_name(std::move(name)), m_journal(journal), m_initResult(initResult), m_deleted(deleted),
          m_device(kz::event::DeviceInfo::ClassKeyboard, 0, 0)
    {
    }
    ~FakeProvider() override
    {
        if (m_deleted)
            *m_deleted = true;
    }

    bool init(kz::event::ProviderService* service) override
    {
        log("init");
        // Leaves before the service is stored or the device added, so a failed init has nothing to
        // undo.
        if (!m_initResult)
            return false;
        m_service = service;
        service->addDevice(&m_device);
        return true;
    }
    void shutdown() override
    {
        log("shutdown");
        // The service is null before a successful init and after a shutdown, so the device is
        // withdrawn once per init.
        if (m_service)
            m_service->removeDevice(&m_device);
        m_service = nullptr;
    }
    void poll() override { log("poll"); }
    bool getControlName(uint32_t deviceId, uint32_t controlId, kz::String& name) override
    {
        // The id is filled in on registration, so the match works only after init.
        if (deviceId != m_device.m_id)
            return false;
        // Control 32 of provider "second" becomes "second/32".
        name = m_name.c_str();
        name.append("/");
        name.appendInt(static_cast<int>(controlId));
        return true;
    }

    void log(const char* what)
    {
        if (m_journal)
            m_journal->push_back(m_name + ":" + what);
    }

    std::string m_name;
    std::vector<std::string>* m_journal;
    bool m_initResult;
    bool* m_deleted;
    kz::event::ProviderService* m_service = nullptr;
    kz::event::DeviceInfo m_device;
};

} // namespace zvtest
