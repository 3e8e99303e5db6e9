/*
 * Lets logger tests inspect output in memory and build settings without a configuration file. The
 * stream records writes, while the builders create each section and set its values by text name,
 * so the logger's own parsing of those names is exercised too. A test starts with a stream
 * section, then passes the returned reference to the output and rule builders; levels and users
 * hang directly off the logger's settings.
 */
#pragma once

// Fixtures of the logger tests: an output that keeps what it is given, a fixed clock and zone,
// and short ways to build the logger's settings.

#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/debug/kzLog.h"
#include "kz/debug/kzLogger.h"
#include "kz/debug/kzLoggerSettings.h"
#include "platform/os/osTime.h"
#include "tests/support/FixedWallClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace logtest {

// Keeps every write as one entry. Writes arrive under the logger's lock.
class CaptureStream : public kz::OutputStream {
public:
    // BaseStream is not a direct base, so it can be named here only as a virtual base, which the
    // most derived class has to construct itself.
    CaptureStream() : kz::BaseStream(0) {}

    int getRemaining() override { return 0; }
    void flush() override { ++m_flushes; }
    bool isValid() const override { return true; }
    // The explicit length keeps embedded zero bytes and needs no terminator, but count must not be
    // negative: the cast would make it huge. Returning count reports the whole write as taken.
    int write(const void* data, int count) override
    {
        m_writes.emplace_back(static_cast<const char*>(data), static_cast<size_t>(count));
        return count;
    }
    bool setWritePosition(int) override { return false; }
    int getWritePosition() override { return 0; }

    // Joining loses the borders between writes; a test about grouping has to look at m_writes
    // instead.
    std::string all() const
    {
        std::string text;
        for (const std::string& w : m_writes)
            text += w;
        return text;
    }

    std::vector<std::string> m_writes;
    int m_flushes = 0;
};

// 2012-03-04 05:06:07 UTC.
constexpr std::int64_t kSample = 1330837567;

using zvtest::fixedWallTime;
using zvtest::readFixedWallTime;
// Fixes the zone to UTC and the wall clock to a chosen instant for the life of the object.
using FixedClock = zvtest::FixedWallClock;

// ------------------------------------------------------------------------------------------------
// Building settings by name, as the configuration loader does.

inline kz::Logger::Stream::Settings& addStream(kz::Logger::Settings& settings, const char* desc, const char* format)
{
    // The cast is unchecked, so the section name and the settings type must agree. A null desc or
    // format leaves that value unset, which differs from setting an empty text.
    auto* stream = static_cast<kz::Logger::Stream::Settings*>(settings.createMultiSubsection(kz::String("stream")));
    if (desc != nullptr)
        stream->setValue(kz::String("Desc"), kz::String(desc));
    if (format != nullptr)
        stream->setValue(kz::String("Format"), kz::String(format));
    return *stream;
}

// Giving two outputs the same name is how a test asks for a shared one; null leaves the name or
// desc unset.
inline void addOutput(kz::Logger::Stream::Settings& stream, const char* type, const char* name, const char* desc = nullptr)
{
    auto* output = static_cast<kz::Logger::Output::Settings*>(stream.createMultiSubsection(kz::String("output")));
    output->setValue(kz::String("Type"), kz::String(type));
    if (name != nullptr)
        output->setValue(kz::String("Name"), kz::String(name));
    if (desc != nullptr)
        output->setValue(kz::String("Desc"), kz::String(desc));
}

inline void addRule(kz::Logger::Stream::Settings& stream, const char* type, const char* subType, const char* action,
                    const char* value)
{
    auto* rule = static_cast<kz::Filter::Rule::Settings*>(stream.createMultiSubsection(kz::String("rule")));
    rule->setValue(kz::String("Type"), kz::String(type));
    rule->setValue(kz::String("SubType"), kz::String(subType));
    rule->setValue(kz::String("Action"), kz::String(action));
    rule->setValue(kz::String("Value"), kz::String(value));
}

// ASSERT_NE needs a void function and returns from this helper only, so after an unknown level the
// calling test runs on, already marked as failed.
inline void nameLevel(kz::Logger::Settings& settings, const char* level, const char* name)
{
    auto* instance = static_cast<kz::Log::Level::Settings*>(
        settings.createMultiSubsection(kz::String("loglevel"), kz::String(level)));
    ASSERT_NE(instance, nullptr) << level;
    instance->setValue(kz::String("Name"), kz::String(name));
}

// Names the five levels DEBUG ... FATAL.
inline void nameLevels(kz::Logger::Settings& settings)
{
    nameLevel(settings, "debug", "DEBUG");
    nameLevel(settings, "info", "INFO");
    nameLevel(settings, "warning", "WARN");
    nameLevel(settings, "error", "ERROR");
    nameLevel(settings, "fatal", "FATAL");
}

// The alias is a section nested in the user's own, hence the two steps.
inline void addAlias(kz::Logger::Settings& settings, const char* user, const char* alias)
{
    auto* instance =
        static_cast<kz::Logger::User::Settings*>(settings.createMultiSubsection(kz::String("user"), kz::String(user)));
    ASSERT_NE(instance, nullptr) << user;
    auto* entry =
        static_cast<kz::Logger::User::Alias::Settings*>(instance->createMultiSubsection(kz::String("alias")));
    entry->setValue(kz::String("Name"), kz::String(alias));
}

} // namespace logtest
