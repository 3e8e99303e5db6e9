#pragma once

#include "client-sdk/private/hovservices/core/AsyncResult.h"
#include "client-sdk/private/hovservices/core/JobSequenceBase.h"

namespace hs {

// The base of every web-services job: named after its result, which it holds until it is
// destroyed. Subclasses set their first step in their constructor.
template <typename T>
class JobSequence : public JobSequenceBase {
public:
    explicit JobSequence(const AsyncResult<T>& result) : JobSequenceBase(result.description()), m_result(result) {}

protected:
    AsyncResultBase& resultBase() override { return m_result; }

    AsyncResult<T> m_result;
};

} // namespace hs
