#pragma once

#include "kz/swf/as_object.h"

#include <vector>

namespace gameswf {

// An object with a list of elements beside its named members. Element names ("0", "1", ...) and
// "length" read and write the list.
class as_array : public as_object {
public:
    explicit as_array(player* owner);

    int size() const { return static_cast<int>(m_elements.size()); }
    // False (and the list unchanged) when the size is negative or over the player's budget.
    bool resize(int size);
    // Undefined outside the list.
    const as_value& at(int index) const;
    // Grows the list to reach the index; false when that is refused.
    bool set_at(int index, const as_value& value);
    bool push(const as_value& value);
    bool remove_at(int index);
    bool insert_at(int index, const as_value& value);
    std::vector<as_value>& elements() { return m_elements; }
    const std::vector<as_value>& elements() const { return m_elements; }

    bool get_member(std::string_view name, as_value* out) override;
    bool set_member(std::string_view name, const as_value& value) override;
    bool is_array() const override { return true; }
    std::string to_string() override;
    void visit_values(void (*visit)(const as_value&, void*), void* context) const override;
    void clear_values() override;

    // The element index a member name spells ("0".."2147483646"), else -1.
    static int index_of_name(std::string_view name);

private:
    std::vector<as_value> m_elements;
};

} // namespace gameswf
