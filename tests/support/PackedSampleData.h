#pragma once

// The build's packed sample data (ZV_DATA_PAK) mounted as the game mounts it, with every drive
// searched, and the object library read from it (SampleDataMount), for the tests.

#include "tests/support/SampleDataMount.h"

#include <gtest/gtest.h>

#include <string>

namespace zvtest {

class PackedSampleData : public SampleDataMount {
public:
    // Mounts the pack and reads its "objectcollection.xml" into the library.
    testing::AssertionResult open(const char* pack)
    {
        const std::string failure = mount(pack);
        if (!failure.empty())
            return testing::AssertionFailure() << failure;
        return testing::AssertionSuccess();
    }
};

} // namespace zvtest
