/*
 * Checks that a request's named state, error code and flags are views of three raw bytes, by
 * changing them through one side and reading them through the other. Byte 0 holds the state, byte
 * 1 the error code and byte 2 the flag bits. The remaining tests cover end(), which finishes a
 * running request and refuses other states with a log line, and the platform request, which is
 * read through its own type and identifier but uses the same flag constants.
 */
#include "kz/system/kzAsyncRequest.h"
#include "kz/system/kzXBoxAsyncRequest.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace async_request_layout_test {

using kz::AsyncRequest;

TEST(AsyncRequestTest, NamedFieldsReadAndWriteTheRawFlagBytes)
{
    struct Case {
        const char* what;
        std::function<void(AsyncRequest&)> change;
        // The expected bytes after the change; the named readers are checked against these same
        // values, so both views must agree.
        uint8_t bytes[AsyncRequest::kFlagByteCount];
    };
    // Each change starts from a fresh request with all bytes 0. In the last case clearing the
    // active bit, 4, from 0xFF leaves 0xFB, which shows that the other bits are untouched.
    const Case cases[] = {
        {"running", [](AsyncRequest& r) { r.setState(AsyncRequest::StateRunning); }, {3, 0, 0}},
        {"failed with its code", [](AsyncRequest& r) { r.fail(17); }, {5, 17, 0}},
        {"keep", [](AsyncRequest& r) { r.setKeep(true); }, {0, 0, 1}},
        {"active", [](AsyncRequest& r) { r.setActive(true); }, {0, 0, 4}},
        {"deallocated", [](AsyncRequest& r) { r.setDeallocated(true); }, {0, 0, 8}},
        {"all flags, then active cleared",
         [](AsyncRequest& r) {
             r.setFlags(AsyncRequest::kFlagsByte, 0xFF);
             r.setActive(false);
         },
         {0, 0, 0xFB}},
    };
    for (const Case& c : cases) {
        AsyncRequest request(9, -3);
        c.change(request);
        for (int i = 0; i < AsyncRequest::kFlagByteCount; ++i)
            EXPECT_EQ(request.getFlags(i), c.bytes[i]) << c.what << ", byte " << i;
        EXPECT_EQ(request.getState(), c.bytes[0]) << c.what;
        EXPECT_EQ(request.getErrorCode(), c.bytes[1]) << c.what;
        EXPECT_EQ(request.isKept(), (c.bytes[2] & 1) != 0) << c.what;
        EXPECT_EQ(request.isActive(), (c.bytes[2] & 4) != 0) << c.what;
        // Active and synchronised are two names for the same bit.
        EXPECT_EQ(request.isSynchronised(), request.isActive()) << c.what;
        EXPECT_EQ(request.isDeallocated(), (c.bytes[2] & 8) != 0) << c.what;
        EXPECT_EQ(request.getKind(), 9) << c.what;
        EXPECT_EQ(request.getParameter(), -3) << c.what;
    }

    // Raw writes show through the names; indexes outside the three bytes are ignored.
    AsyncRequest request(1, 2);
    request.setFlags(0, AsyncRequest::StateQueued);
    request.setFlags(1, 40);
    // Keep is 1 and synchronised is 4, so the byte becomes 5 and the request reads as kept and
    // active but not deallocated.
    request.setFlags(2, AsyncRequest::kFlagKeep | AsyncRequest::kFlagSynchronised);
    request.setFlags(3, 0xFF);
    request.setFlags(-1, 0xFF);
    EXPECT_EQ(request.getState(), AsyncRequest::StateQueued);
    EXPECT_EQ(request.getErrorCode(), 40);
    EXPECT_TRUE(request.isKept() && request.isActive() && !request.isDeallocated());
    // Reading outside the three bytes gives 0, even after the write of 0xFF to that index.
    EXPECT_EQ(request.getFlags(3), 0);
    EXPECT_EQ(request.getStartTime(), 0u);
}

TEST(AsyncRequestTest, EndFinishesOnlyARunningRequest)
{
    struct Case {
        uint8_t state;
        uint8_t after;
        const char* log;
    };
    const Case cases[] = {
        {AsyncRequest::StateRunning, AsyncRequest::StateFinished, ""},
        {AsyncRequest::StateQueued, AsyncRequest::StateQueued, "Tried to end request in state 2\n"},
        {AsyncRequest::StateFailed, AsyncRequest::StateFailed, "Tried to end request in state 5\n"},
    };
    for (const Case& c : cases) {
        AsyncRequest request(1, 0);
        request.setState(c.state);
        // Set in every case, so the last check shows that end() clears the active flag even when
        // it refuses to change the state.
        request.setActive(true);
        zvtest::LogCapture log;
        request.end();
        EXPECT_EQ(log.finish(), c.log);
        EXPECT_EQ(request.getState(), c.after);
        EXPECT_FALSE(request.isActive());
    }
}

TEST(AsyncRequestTest, ThePlatformRequestKeepsItsTypeIdentifierAndFlagBytes)
{
    kz::system::XBoxAsyncRequest request(6, 123456);
    EXPECT_EQ(request.getType(), 6);
    EXPECT_EQ(request.getId(), 123456);
    for (int i = 0; i < AsyncRequest::kFlagByteCount; ++i)
        EXPECT_EQ(request.getFlags(i), 0);
    request.setFlags(2, AsyncRequest::kFlagSynchronised);
    EXPECT_TRUE(request.isSynchronised());
    request.setFlags(2, 0);
    EXPECT_FALSE(request.isSynchronised());
}

} // namespace async_request_layout_test
