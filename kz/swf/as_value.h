#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

// The value's copies, moves and drops run on nearly every action; the interpreter's functions are
// past the compiler's own inlining budget, so they are inlined by request.
#define GAMESWF_ALWAYS_INLINE __attribute__((always_inline)) inline

namespace gameswf {

class as_object;
class as_function;
class as_string;

// The float nearest to a double, also beyond the float range (where a plain cast is undefined):
// past the largest float by half a step or more gives Infinity.
float double_to_float(double value);

enum as_type : uint8_t {
    UNDEFINED = 0,
    BOOLEAN = 1,
    NUMBER = 2,
    STRING = 3,
    OBJECT = 4,   // null when it holds no object
    PROPERTY = 5, // a getter/setter pair made by addProperty
};

// One script value. Numbers are 32-bit floats everywhere. A value that holds an object counts
// itself on that object, so every value the engine keeps in C++ keeps its object alive through
// collection; the collector tells those counts from the ones of values stored inside the heap.
class as_value {
public:
    as_value() {}
    // Only a real bool: a pointer to an object type that is not complete where the value is made
    // must not turn into `true`.
    template <class B, std::enable_if_t<std::is_same_v<B, bool>, int> = 0>
    as_value(B value) : m_type(BOOLEAN)
    {
        m_bool = value;
    }
    as_value(float value) : m_type(NUMBER) { m_number = value; }
    as_value(double value) : m_type(NUMBER) { m_number = double_to_float(value); }
    as_value(int value) : m_type(NUMBER) { m_number = static_cast<float>(value); }
    as_value(const char* text);
    as_value(std::string_view text);
    as_value(const std::string& text) : as_value(std::string_view(text)) {}
    // Null for a null pointer.
    as_value(as_object* object);
    static as_value null() { return as_value(static_cast<as_object*>(nullptr)); }

    // Inline: numbers and booleans are copied on every action, only held texts and objects
    // need their counts touched.
    GAMESWF_ALWAYS_INLINE as_value(const as_value& other) { take(other); }
    GAMESWF_ALWAYS_INLINE as_value(as_value&& other) noexcept { steal(other); }
    // The new value is counted before the old one is dropped: the old one may hold the only
    // reference to what the new one comes from.
    GAMESWF_ALWAYS_INLINE as_value& operator=(const as_value& other)
    {
        if (this != &other) {
            // Read and counted first: the drop may end what `other` lives in.
            const as_type type = other.m_type;
            as_object* payload;
            std::memcpy(&payload, &other.m_object, sizeof payload);
            if (other.holds_count())
                other.add_count();
            drop();
            m_type = type;
            std::memcpy(&m_object, &payload, sizeof payload);
        }
        return *this;
    }
    GAMESWF_ALWAYS_INLINE as_value& operator=(as_value&& other) noexcept
    {
        if (this != &other) {
            drop();
            steal(other);
        }
        return *this;
    }
    GAMESWF_ALWAYS_INLINE ~as_value() { drop(); }

    as_type get_type() const { return m_type; }
    bool is_undefined() const { return m_type == UNDEFINED; }
    bool is_null() const { return m_type == OBJECT && m_object == nullptr; }
    bool is_bool() const { return m_type == BOOLEAN; }
    bool is_number() const { return m_type == NUMBER; }
    bool is_string() const { return m_type == STRING; }
    bool is_object() const { return m_type == OBJECT && m_object != nullptr; }
    bool is_property() const { return m_type == PROPERTY; }
    bool is_function() const;

    bool to_bool() const { return m_type == BOOLEAN ? m_bool : converted_bool(); }
    // Undefined gives NaN, a boolean 1 or 0, a text the number it spells or 0, null 0, an
    // object the number of its valueOf.
    float to_number() const { return m_type == NUMBER ? m_number : converted_number(); }
    std::string to_string() const;
    // The object, or null for every other kind.
    as_object* to_object() const { return m_type == OBJECT ? m_object : nullptr; }
    as_function* to_function() const;
    // "undefined", "boolean", "number", "string", "null", or the object's type name.
    const char* type_name() const;

    void set_undefined() { *this = as_value(); }
    void set_bool(bool value) { *this = as_value(value); }
    void set_number(float value) { *this = as_value(value); }
    void set_string(std::string_view text) { *this = as_value(text); }
    void set_object(as_object* object) { *this = as_value(object); }
    void set_null() { *this = null(); }

    // Values of the PROPERTY kind hold their getter/setter object here.
    static as_value property(as_object* pair);
    as_object* property_object() const { return m_type == PROPERTY ? m_object : nullptr; }

    // Same kind and same content: the identity test of strict equality.
    bool strictly_equals(const as_value& other) const;
    // The text of a STRING value without copying it; empty for every other kind.
    inline std::string_view text_view() const;

private:
    bool converted_bool() const;
    float converted_number() const;
    bool holds_count() const { return m_type >= STRING; }
    // Inline on every copy and drop; defined at the end of as_object.h, where the object's
    // count is known.
    GAMESWF_ALWAYS_INLINE void add_count() const;
    GAMESWF_ALWAYS_INLINE void drop_count();
    GAMESWF_ALWAYS_INLINE void drop()
    {
        if (holds_count())
            drop_count();
        m_type = UNDEFINED;
        m_object = nullptr;
    }
    // The payload is copied whole, whatever the type: a number or boolean reads only its part,
    // and only a held text or object needs its count touched.
    GAMESWF_ALWAYS_INLINE void take(const as_value& other)
    {
        m_type = other.m_type;
        std::memcpy(&m_object, &other.m_object, sizeof m_object);
        if (holds_count())
            add_count();
    }
    GAMESWF_ALWAYS_INLINE void steal(as_value& other)
    {
        // The held string or object changes hands with its count.
        m_type = other.m_type;
        std::memcpy(&m_object, &other.m_object, sizeof m_object);
        other.m_type = UNDEFINED;
        other.m_object = nullptr;
    }

    as_type m_type = UNDEFINED;
    union {
        bool m_bool;
        float m_number;
        const as_string* m_string;
        as_object* m_object = nullptr;
    };
};

// The shortest text that reads back to the same float, laid out as the language does: plain
// digits for magnitudes from 1e-6 up to 1e21, else an exponent ("1e+21", "1.5e-7"); "NaN",
// "Infinity", "-Infinity"; -0 as "0".
std::string number_to_string(float value);
// The number a text spells (decimal with optional sign, fraction and exponent, or 0x hex, with
// surrounding white space), else 0.
float string_to_number(std::string_view text);
// The same parse; false when the text spells no number.
bool parse_number(std::string_view text, float& result);

} // namespace gameswf

// The inline count and text accessors need the complete string and object classes.
#include "kz/swf/as_object.h"
