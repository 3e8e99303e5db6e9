#pragma once

#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

class Data;

// Owns at most one extensible record; it travels as the record's type name and a byte block
// holding the record's fields. Copies clone the record.
class AnyObjectHolder {
public:
    AnyObjectHolder() = default;
    // Takes ownership.
    explicit AnyObjectHolder(Data* pData) : m_pData(pData) {}
    AnyObjectHolder(const AnyObjectHolder& other);
    AnyObjectHolder(AnyObjectHolder&& other) noexcept : m_pData(other.m_pData) { other.m_pData = nullptr; }
    AnyObjectHolder& operator=(const AnyObjectHolder& other);
    AnyObjectHolder& operator=(AnyObjectHolder&& other) noexcept;
    ~AnyObjectHolder();

    Data* Get() const { return m_pData; }
    // Takes ownership; the record held before is deleted.
    void Set(Data* pData);
    // Gives the record up to the caller.
    Data* Release();
    bool IsEmpty() const { return m_pData == nullptr; }
    // The held record's type name; the null string when empty.
    String GetTypeName() const;

private:
    Data* m_pData = nullptr;
};

} // namespace Vexmar
