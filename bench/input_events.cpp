// 1,000 pad and key events delivered through the event manager to the game control mapper and
// two other listeners, beside a loop that calls the same listeners through a vector of
// std::function; prints the ratio of the two after the table.
#include "kz/event/kzAnalogControlEvent.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/event/kzEventListener.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzGameControlMapper.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using kz::event::DeviceInfo;
using kz::event::Event;

// This count sizes the event list and also scales the items-processed figure of both benchmarks,
// so the two must come from the same constant.
constexpr int kEventCount = 1000;

class CountingListener : public kz::event::EventListener {
public:
    bool onEvent(const Event& event) override
    {
        // Adding up the types gives each call a small side effect on the listener, so delivery
        // can't be reduced to nothing.
        m_sum += event.m_type;
        return true;
    }
    uint64_t m_sum = 0;
};

// Two pads and a keyboard, a mapper with a binding for every control the events use, and the
// events themselves, built once.
struct Fixture {
    Fixture()
    {
        for (DeviceInfo* device : {&m_keyboard, &m_pad0, &m_pad1})
            m_manager.addDevice(device);
        // The 28 controls cover what the pad events below use: digital 0 to 21 and analog 22 to
        // 27. Keyboard controls start at 1, so control 27 is bound as key 28 and mapped to 127,
        // clear of the pad range.
        for (uint32_t control = 0; control < 28; ++control) {
            m_mapper.bind(control, m_pad0.m_id, control);
            m_mapper.bind(control, m_pad1.m_id, control);
            m_mapper.bind(100 + control, m_keyboard.m_id, control + 1);
        }
        m_manager.addListener(&m_mapper, Event::kAllTypes);
        m_manager.addListener(&m_digital, Event::TypeDigitalControl);
        m_manager.addListener(&m_all, Event::kAllTypes);
        m_manager.update();

        for (int i = 0; i < kEventCount; ++i) {
            const DeviceInfo* pad = (i & 1) ? &m_pad1 : &m_pad0;
            // The index alone decides everything, so each run replays the same mix. For i = 27,
            // the odd index picks pad 1, 27 % 3 = 0 picks a digital event, control 27 wraps to 27
            // % 22 = 5, and (27 >> 2) & 1 gives 0.
            uint32_t control = static_cast<uint32_t>(i % 28);
            switch (i % 3) {
            case 0:
                m_events.push_back(std::make_unique<kz::event::DigitalControlEvent>(pad, control % 22, (i >> 2) & 1));
                break;
            case 1:
                // Here i runs from 1 to 997, so the value climbs from -15963 to 20889 and takes
                // both signs. For i = 4 it is 148 - 16000 = -15852 on control 26.
                m_events.push_back(std::make_unique<kz::event::AnalogControlEvent>(pad, 22 + control % 6, i * 37 - 16000));
                break;
            default:
                m_events.push_back(std::make_unique<kz::event::DigitalControlEvent>(
                    &m_keyboard, control + 1, (i >> 3) & 1, 'A', 255, 0x1E0001));
                break;
            }
        }
        // The same three listeners, in the same order, for the baseline.
        for (kz::event::EventListener* listener : std::initializer_list<kz::event::EventListener*>{&m_mapper, &m_digital, &m_all})
            m_byFunction.push_back([listener](const Event& event) { return listener->onEvent(event); });
        // One flag for each entry of m_byFunction, in the same order. Only the second listener is
        // limited to digital events, matching the addListener calls above; a change to either list
        // must be made in both.
        m_digitalOnly.push_back(false);
        m_digitalOnly.push_back(true);
        m_digitalOnly.push_back(false);
    }

    kz::event::EventManager m_manager;
    DeviceInfo m_keyboard{DeviceInfo::ClassKeyboard, 0, 0};
    DeviceInfo m_pad0{DeviceInfo::ClassGamepad, 0, 2};
    DeviceInfo m_pad1{DeviceInfo::ClassGamepad, 1, 3};
    kz::controls::GameControlMapper m_mapper;
    CountingListener m_digital;
    CountingListener m_all;
    std::vector<std::unique_ptr<Event>> m_events;
    std::vector<std::function<bool(const Event&)>> m_byFunction;
    // The baseline filters by type as the manager's lists do.
    std::vector<bool> m_digitalOnly;
};

// Valid only between the set-up and tear-down hooks in main; both benchmarks dereference it
// without a check.
Fixture* g_fixture = nullptr;

void EventManagerAndMapper(benchmark::State& state)
{
    Fixture& f = *g_fixture;
    for (auto _ : state) {
        for (const auto& event : f.m_events)
            benchmark::DoNotOptimize(f.m_manager.postEvent(*event));
        // Pressed and released state is cleared after each pass over the events. The baseline does
        // the same, so this cost falls on both sides.
        f.m_mapper.clearPressed();
        f.m_mapper.clearReleased();
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
}
BENCHMARK(EventManagerAndMapper);

void FunctionVectorAndMapper(benchmark::State& state)
{
    Fixture& f = *g_fixture;
    for (auto _ : state) {
        for (const auto& event : f.m_events) {
            bool result = false;
            for (size_t i = 0; i < f.m_byFunction.size(); ++i) {
                // A skipped listener leaves the previous result standing. The last listener has no
                // filter, so its return value is what the loop finally keeps.
                if (f.m_digitalOnly[i] && event->m_type != Event::TypeDigitalControl)
                    continue;
                result = f.m_byFunction[i](*event);
            }
            benchmark::DoNotOptimize(result);
        }
        f.m_mapper.clearPressed();
        f.m_mapper.clearReleased();
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
}
BENCHMARK(FunctionVectorAndMapper);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The two strings must match the names of the registered benchmark functions.
    const Ratios ratios{"1,000 input events to the mapper and two listeners",
                        Clock::Real,
                        {{"event manager", "EventManagerAndMapper", "FunctionVectorAndMapper", TimeOf}}};
    Hooks hooks;
    hooks.m_setUp = []() {
        g_fixture = new Fixture();
        return true;
    };
    hooks.m_tearDown = []() {
        delete g_fixture;
        g_fixture = nullptr;
    };
    return zvBenchMain(argc, argv, ratios, hooks);
}
