// The event project reader: whatever it takes must be consistent (every index in range, curves in
// order), so the event system can use it unchecked.
#include "kz/soundsystem/events/kzEventProject.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kz::soundsystem;

// Hands the raw bytes to readEventProject and aborts on the first broken rule in what comes back.
// Refused and accepted input both return 0, so only an abort or a crash counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EventProjectData project;
    std::string error;
    if (!readEventProject(data, static_cast<int32_t>(size), project, error)) {
        // A refusal must leave no events behind and must say why in error.
        if (!project.m_events.empty() || error.empty())
            std::abort();
        return 0;
    }
    // A parent has to come before its child: category 2 may name 0, 1 or a negative value, so
    // following parents upwards always ends.
    for (size_t i = 0; i < project.m_categories.size(); ++i)
        if (project.m_categories[i].m_parent >= static_cast<int32_t>(i))
            std::abort();
    for (const EventDef& event : project.m_events) {
        if (event.m_group >= project.m_groups.size() || event.m_category >= project.m_categories.size()
            || event.m_systemId == 0 || event.m_maxPlaybacks == 0)
            std::abort();
        for (const EventLayerDef& layer : event.m_layers) {
            if (layer.m_bank >= project.m_banks.size())
                std::abort();
            for (const EventCurve& curve : layer.m_curves) {
                if (curve.m_x.empty() || curve.m_x.size() != curve.m_y.size())
                    std::abort();
                // m_index is held to the parameter count only when an event parameter drives the
                // curve.
                if (curve.m_input == EventCurve::InputEventParameter && curve.m_index >= event.m_parameters.size())
                    std::abort();
                // Inputs far out on both sides must still give a finite value.
                for (float x : {-1e9f, 0.0f, 0.5f, 1e9f})
                    if (!std::isfinite(curve.evaluate(x)))
                        std::abort();
            }
        }
    }
    return 0;
}
