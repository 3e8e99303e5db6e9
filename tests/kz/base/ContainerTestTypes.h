#pragma once

#include <string>

namespace kz::test {

// Element type with a destructor and owned heap text that counts its live instances, so that
// tests see every construction matched by a destruction (and ASan sees leaks or double frees).
class Counted {
public:
    Counted() : m_text(new std::string("empty")) { ++s_live; }
    explicit Counted(int value) : m_text(new std::string(std::to_string(value))) { ++s_live; }
    Counted(const Counted& other) : m_text(new std::string(*other.m_text)) { ++s_live; }
    Counted(Counted&& other) noexcept : m_text(new std::string(std::move(*other.m_text))) {
        *other.m_text = "moved";
        ++s_live;
    }
    ~Counted() {
        delete m_text;
        --s_live;
    }
    Counted& operator=(const Counted& other) {
        *m_text = *other.m_text;
        return *this;
    }
    Counted& operator=(Counted&& other) noexcept {
        *m_text = std::move(*other.m_text);
        *other.m_text = "moved";
        return *this;
    }
    bool operator==(const Counted& other) const { return *m_text == *other.m_text; }

    const std::string& text() const { return *m_text; }
    static int live() { return s_live; }

private:
    std::string* m_text;
    static inline int s_live = 0;
};

}  // namespace kz::test
