#pragma once

namespace kz::online {

// An experience value and the change that last made it.
struct XPValue {
    double m_value = 0.0;
    double m_lastChange = 0.0;

    XPValue() = default;
    explicit XPValue(double value) : m_value(value) {}
    XPValue(double value, double lastChange) : m_value(value), m_lastChange(lastChange) {}

    void add(double change)
    {
        m_value += change;
        m_lastChange = change;
    }
};

} // namespace kz::online
