/*
 * Covers the result value itself: what its code bits mean, how it prints, and when it reaches the
 * log. A result carries a code with the file and line of its origin, and these feed both the
 * stream output and Trace(). Log lines are captured by the fixture and cleared by each take().
 */
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/StringStream.h"

#include "SdkTestFixture.h"

#include <string>

namespace {

using namespace Vexmar;
using ResultTest = vxtest::SdkTest;

TEST_F(ResultTest, SuccessFailureAndFacilityFollowTheCodeBits)
{
    // The top bit alone decides success: Success and Unknown share facility 1 and number 1 and
    // differ only there. 0x00150007 therefore succeeds with facility 0x15 and number 7.
    const struct {
        qResult m_code;
        bool m_success;
        qUnsignedInt32 m_facility;
        qUnsignedInt32 m_number;
    } cases[] = {
        {QResult::Success, true, FacilityCore, 1},
        {QResult::Unknown, false, FacilityCore, 1},
        {QResult::ConnectionFailure, false, FacilityTransport, 2},
        {QResult::DecompressionFailure, false, FacilityTransport, 0xC},
        {qResult(0x00150007), true, FacilityTitleStorage, 7},
        {qResult(0x801C0001u), false, FacilityVelbyWin, 1},
    };
    for (const auto& c : cases) {
        const Result result(c.m_code);
        EXPECT_EQ(result.IsSuccess(), c.m_success) << std::hex << c.m_code;
        EXPECT_EQ(static_cast<bool>(result), c.m_success) << std::hex << c.m_code;
        EXPECT_EQ(result.GetFacility(), c.m_facility) << std::hex << c.m_code;
        EXPECT_EQ(result.GetNumber(), c.m_number) << std::hex << c.m_code;
    }
    // A default result counts as a failure until a code is given.
    EXPECT_EQ(Result().GetReturnCode(), QResult::Unknown);
}

TEST_F(ResultTest, PrintedFormNamesTheCodeAndItsOrigin)
{
    StringStream withOrigin;
    withOrigin << Result(QResult::ConnectionFailure, "Transport/EndPoint", 42);
    EXPECT_STREQ(withOrigin.CStr(), "ReturnCode 0x80050002 (origin Transport/EndPoint, line 42)");

    StringStream withoutOrigin;
    // A null origin drops the bracketed part, and the 10 that follows shows that the hex format
    // does not leak into later output.
    withoutOrigin << Result(QResult::Success, nullptr, 0) << " " << 10;
    EXPECT_STREQ(withoutOrigin.CStr(), "ReturnCode 0x10001 10");

    // A value made from a code only carries the constructor's own location.
    const Result made(QResult::Timeout);
    // Stops the test on null, since building a std::string from a null pointer is undefined.
    ASSERT_NE(made.GetFile(), nullptr);
    EXPECT_NE(std::string(made.GetFile()).find("Result"), std::string::npos);
}

TEST_F(ResultTest, TraceAndMessageGoThroughTheirLogsOnlyWhenAdmitted)
{
    Result(QResult::Timeout, "f", 3).Trace(TRACE_HTTP);
    EXPECT_TRUE(m_log.take().empty());
    Result(QResult::Timeout, "f", 3).Trace(TRACE_ALWAYS | TRACE_HTTP);
    EXPECT_EQ(m_log.take(), std::vector<std::string>{"ReturnCode 0x8001000b (origin f, line 3)"});

    // The message level affects only the log; the result is returned either way. Both calls
    // precede the single take(), so one line proves the Debug message was dropped.
    const Result quiet = Result::MakeWithMessage(EventLog::Debug, QResult::InvalidArgument, "g", 7, "dropped");
    const Result loud = Result::MakeWithMessage(EventLog::Error, QResult::InvalidArgument, "g", 8, "bad argument");
    EXPECT_EQ(quiet.GetReturnCode(), QResult::InvalidArgument);
    EXPECT_EQ(loud.GetLine(), 8);
    EXPECT_STREQ(loud.GetFile(), "g");
    EXPECT_EQ(m_log.take(), std::vector<std::string>{"(Error) bad argument"});
}

} // namespace
