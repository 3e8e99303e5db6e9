#pragma once

#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"

// While it lives, float fields of the reader that are not finite read as 0 (a damaged file must
// not feed NaN or infinite amounts to physics); when it ends it logs how many were replaced.
class FiniteFieldScope {
public:
    FiniteFieldScope(kz::ByteReader& in, const char* chunk) : m_in(in), m_chunk(chunk)
    {
        m_in.setNonFinite(kz::NonFinite::Replace, 0.0f);
        m_in.takeReplacedCount();
    }
    ~FiniteFieldScope()
    {
        const int replaced = m_in.takeReplacedCount();
        m_in.setNonFinite(kz::NonFinite::Keep);
        if (replaced > 0)
            KZ_LOG_WARNING("Chunk %s: %d values were not numbers and read as 0 \n", m_chunk, replaced);
    }
    FiniteFieldScope(const FiniteFieldScope&) = delete;
    FiniteFieldScope& operator=(const FiniteFieldScope&) = delete;

private:
    kz::ByteReader& m_in;
    const char* m_chunk;
};
