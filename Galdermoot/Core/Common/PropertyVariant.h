#pragma once

// Included by the generated CoreDDL.h after _DDL_PropertyVariant; include that header instead.

namespace Vexmar {

// A numbered property with a tagged value.
class PropertyVariant : public _DDL_PropertyVariant {
public:
    Variant GetValue() const { return m_value; }
    void SetValue(const Variant& value) { m_value = value; }
};

} // namespace Vexmar
