#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzSettings.h"
#include "kz/base/kzString.h"
#include "kz/base/kzLogSink.h"
#include "kz/system/kzComponent.h"
#include "kz/thread/kzThread.h"
#include "kz/thread/kzThreadLife.h"

#include <cstdint>

namespace kz {

// The key of a component section: the element name exactly as the configuration wrote it.
struct ComponentSectionName {
    String text;
    bool operator==(const ComponentSectionName& other) const { return text.equals(other.text); }
};

template <>
struct HashMapKey<ComponentSectionName> {
    static uint32_t bits(const ComponentSectionName& name) { return name.text.hash(); }
};

// How a storage files its sections and which sections create: the engine's subsystems and
// network technologies keep element names as written and create whatever is active.
struct ComponentStorageRules {
    // Sections are filed and looked up under their name in lower case.
    static constexpr bool kLowerCaseNames = false;
    // A section whose "ParameterLinking" is 2 (loaded from a library) creates nothing: every
    // creator is linked in.
    static constexpr bool kSkipDynamicLinking = false;
};

// The slots of N components of type T (indexed by descriptor), the configuration sections they
// are made from, and the threads of those that run on their own. T is a Component with
// getSettings().
template <typename T, int N, typename Rules = ComponentStorageRules>
class ComponentStorage {
public:
    using ComponentSettingsType = typename T::Settings;

    // How long destruction waits for each component's thread; the stop deadline unless changed.
    void setStopDeadlineMs(uint32_t deadlineMs) { m_stopDeadlineMs = deadlineMs; }

    // The component sections of a configuration section: one multi-sub-section "Component",
    // whose instances are filed under the element name they came from.
    class Settings : public kz::Settings {
    public:
        Settings() = default;
        ~Settings() override { clear(); }
        Settings(const Settings&) = delete;
        Settings& operator=(const Settings&) = delete;

        // Null when no section was filed under exactly this name.
        ComponentSettingsType* find(const StringBase& name) const
        {
            return m_sections.findValue(key(name));
        }
        int getCount() const { return m_sections.getCount(); }
        void clear()
        {
            for (auto it = m_sections.begin(); it.isValid(); it.next())
                delete it.getValue();
            m_sections.clear();
        }

        bool isDescribed() const override { return false; }
        const char* getDescKeyName() const override { return ""; }
        bool isModified() const override { return m_modified; }
        void clearModified() override { m_modified = false; }
        bool isValueKey(const String&) const override { return false; }
        bool isEntry(const String&, const String&) const override { return false; }
        bool isSubsection(const String&) const override { return false; }
        bool isMultiSubsection(const String& name) const override
        {
            String singular = name.toSingular();
            singular.toLower();
            return singular.equals("component");
        }
        kz::Settings* getSubsection(const String&) override { return nullptr; }
        // A section filed under an equal name replaces the earlier one, which is deleted.
        kz::Settings* createMultiSubsection(const String& name, const String& desc) override
        {
            if (!isMultiSubsection(name))
                return nullptr;
            const ComponentSectionName filed = key(desc);
            ComponentSettingsType* section = new ComponentSettingsType();
            ComponentSettingsType* earlier = m_sections.findValue(filed);
            if (!m_sections.insert(filed, section)) {
                delete section;
                return nullptr;
            }
            delete earlier;
            m_modified = true;
            return section;
        }
        kz::Settings* createMultiSubsection(const String& name) override
        {
            KZ_LOG_WARNING("Could not create multi-subsection under '%s'\n", name.getData());
            return nullptr;
        }
        void toString(String& out) const override
        {
            for (auto it = m_sections.begin(); it.isValid(); it.next()) {
                String text;
                it.getValue()->toString(text);
                out += it.getKey().text;
                out += ": ";
                out += text;
                out += "\n";
            }
        }
        void setEntry(const String&, const String&, const String&) override {}
        void setValue(const String&, const String&) override {}

    private:
        static ComponentSectionName key(const StringBase& name)
        {
            ComponentSectionName key{String(name)};
            if constexpr (Rules::kLowerCaseNames)
                key.text.toLower();
            return key;
        }

        HashMap<ComponentSectionName, ComponentSettingsType*> m_sections;
    };

    enum SlotState : int32_t { SlotEmpty = 0, SlotCreated = 1 };

    struct Slot {
        int32_t m_state = SlotEmpty;
        T* m_component = nullptr;
        bool m_initialised = false;
        thread::ThreadRef m_thread;
    };

    ComponentStorage() = default;
    // Derived owners end the components' threads and delete them before this runs.
    virtual ~ComponentStorage() = default;
    ComponentStorage(const ComponentStorage&) = delete;
    ComponentStorage& operator=(const ComponentStorage&) = delete;

    T* getComponent(int32_t desc) const { return desc >= 0 && desc < N ? m_slots[desc].m_component : nullptr; }
    const Slot& getSlot(int32_t desc) const { return m_slots[desc]; }
    Settings& getStorageSettings() { return m_storageSettings; }

    // Initialises the component of a created slot and, when its configuration asks for it (and
    // holds all seven parameter entries), gives it a thread named by "ParameterThreadName".
    void initComponent(int32_t desc)
    {
        Slot& slot = m_slots[desc];
        if (slot.m_state != SlotCreated || slot.m_component == nullptr)
            return;
        T& component = *slot.m_component;
        const auto& settings = component.getSettings();
        const String& name = Component::parameterText(settings, ComponentSettings::ParameterName);
        KZ_LOG_INFO("Initializing component '%s'\n", name.getData());
        if (!component.init()) {
            KZ_LOG_WARNING("Failed to initialize component '%s'\n", name.getData());
            return;
        }
        slot.m_initialised = true;
        if (settings.m_parameters.getCount() >= 7 &&
            Component::parameterIs(settings, ComponentSettings::ParameterThreaded, "yes")) {
            const String& threadName = Component::parameterText(settings, ComponentSettings::ParameterThreadName);
            slot.m_thread = thread::createThread(&component, threadName, true);
            if (!slot.m_thread)
                KZ_LOG_ERROR("Could not start thread '%s' of component '%s'\n", threadName.getData(),
                             name.getData());
        }
    }

    // Names a descriptor's section in the storage settings; empty for no section.
    using SectionName = const char* (*)(int32_t desc);
    // Makes the component of a descriptor; null when nothing is registered for it.
    using Creator = T* (*)(int32_t desc);

    // The section of a descriptor, or null when the configuration has none.
    ComponentSettingsType* getComponentSettings(int32_t desc, SectionName name) const
    {
        return m_storageSettings.find(String(name(desc)));
    }
    bool isConfigured(int32_t desc, SectionName name) const { return getComponentSettings(desc, name) != nullptr; }

    // For each descriptor in increasing order whose section is "ParameterActive" exactly "yes":
    // the creator's component fills the slot. A slot already filled keeps its component.
    void createComponents(SectionName name, Creator create)
    {
        for (int32_t d = 0; d < N; ++d) {
            const ComponentSettingsType* section = getComponentSettings(d, name);
            if (section == nullptr || !Component::parameterIs(*section, ComponentSettings::ParameterActive, "yes"))
                continue;
            if constexpr (Rules::kSkipDynamicLinking) {
                if (parseInt(Component::parameterText(*section, ComponentSettings::ParameterLinking).getData()) == 2)
                    continue;
            }
            T* component = create(d);
            if (component == nullptr)
                continue;
            if (m_slots[d].m_state != SlotEmpty) {
                // A creator that hands out its one instance may give the slot's own back.
                if (component != m_slots[d].m_component)
                    delete component;
                continue;
            }
            m_slots[d].m_state = SlotCreated;
            m_slots[d].m_component = component;
        }
    }

    // Each created component, in descriptor order, takes a copy of its section and configures
    // itself under the section's name.
    void configureComponents(SectionName name, ConfigLoader& loader)
    {
        for (int32_t d = 0; d < N; ++d) {
            Slot& slot = m_slots[d];
            if (slot.m_state != SlotCreated)
                continue;
            const String sectionName(name(d));
            if (const ComponentSettingsType* section = m_storageSettings.find(sectionName))
                slot.m_component->getSettings() = *section;
            slot.m_component->configure(sectionName, loader);
        }
    }

    // The descriptors by initialisation position: a section's "ParameterOrder" is its position,
    // and of two sections with one order the lower descriptor keeps it. An order outside 0 to
    // N - 1 is logged and that component is left out. Positions that no section took hold 0.
    void buildInitOrder(int32_t (&order)[N], SectionName name) const
    {
        for (int32_t& o : order)
            o = 0;
        for (int32_t d = 0; d < N; ++d) {
            const ComponentSettingsType* section = getComponentSettings(d, name);
            if (section == nullptr)
                continue;
            const int o = parseInt(Component::parameterText(*section, ComponentSettings::ParameterOrder).getData());
            if (o < 0 || o >= N) {
                KZ_LOG_WARNING("Order %d of component '%s' is outside 0 to %d; it is not initialised\n", o, name(d),
                               N - 1);
                continue;
            }
            if (order[o] == 0)
                order[o] = d;
        }
    }

    // Initialises the created components in their configured order; the descriptors tried are
    // appended to tried when it is given.
    void initComponents(SectionName name, DynamicArray<int32_t>* tried = nullptr)
    {
        int32_t order[N];
        buildInitOrder(order, name);
        for (int32_t d : order) {
            if (m_slots[d].m_state != SlotCreated)
                continue;
            if (tried != nullptr)
                tried->pushBack(d);
            initComponent(d);
        }
    }

    // Uninitialises the initialised components, latest configured position first.
    void uninitComponents(SectionName name)
    {
        int32_t order[N];
        buildInitOrder(order, name);
        for (int p = N - 1; p >= 0; --p) {
            Slot& slot = m_slots[order[p]];
            if (slot.m_state != SlotCreated || !slot.m_initialised)
                continue;
            slot.m_component->uninit();
            slot.m_initialised = false;
        }
    }

protected:
    // Uninitialises the initialised components (latest slot first), waits for their threads to
    // end, then deletes every component and empties its slot.
    void destroyComponents()
    {
        for (int d = N - 1; d >= 0; --d) {
            Slot& slot = m_slots[d];
            if (slot.m_initialised)
                slot.m_component->uninit();
            slot.m_initialised = false;
        }
        // The components were asked to stop by uninit; each thread is joined within the deadline.
        // One that does not end keeps its component for the rest of the process.
        thread::ThreadLife life;
        for (Slot& slot : m_slots) {
            if (slot.m_thread) {
                if (!life.join(slot.m_thread, m_stopDeadlineMs)) {
                    thread::ThreadLife::keepAlive(slot.m_component);
                    slot.m_component = nullptr;
                }
                slot.m_thread.reset();
            }
        }
        for (Slot& slot : m_slots) {
            delete slot.m_component;
            slot = Slot{};
        }
    }

    Slot m_slots[N];
    Settings m_storageSettings;
    uint32_t m_stopDeadlineMs = thread::ThreadLife::kDefaultDeadlineMs;
};

} // namespace kz
