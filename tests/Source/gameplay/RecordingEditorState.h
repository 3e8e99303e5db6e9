#pragma once

#include "Source/gameplay/Editor/States/tEditorState.h"

#include <functional>
#include <string>
#include <vector>

namespace zvtest {

// An editor state of a given type that writes its calls ("enter 3") into the test's list and may
// run a step of the test's inside its prepareTick or tick.
class RecordingEditorState : public EditorState {
public:
    RecordingEditorState(int32_t type, std::vector<std::string>& calls) : m_type(type), m_calls(calls) {}
    int32_t getType() const override { return m_type; }
    void reset() override { record("reset"); }
    void onEnter() override { record("enter"); }
    void prepareTick() override
    {
        record("prepareTick");
        if (m_onPrepareTick)
            m_onPrepareTick();
    }
    void tick() override
    {
        record("tick");
        if (m_onTick)
            m_onTick();
    }
    void onExit() override { record("exit"); }

    std::function<void()> m_onPrepareTick;
    std::function<void()> m_onTick;

private:
    void record(const char* what) { m_calls.push_back(std::string(what) + " " + std::to_string(m_type)); }
    int32_t m_type;
    std::vector<std::string>& m_calls;
};

} // namespace zvtest
