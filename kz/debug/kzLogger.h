#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzSingleton.h"
#include "kz/base/kzSpinCriticalSection.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>

namespace kz {

class ConfigLoader;
class Log;
class OutputStream;
class String;
class StringBase;
class UserNameSource;

// The engine's one logging facility. A log call names a stream, the developer user who owns the
// message, a level, the source file, the qualified function name and the line; the logger formats
// the text into one of 64 message slots, lets the stream's filter rules decide, renders the line
// with the stream's line format and writes it to the stream's outputs (a log file under the
// user's documents folder, standard output, the debugger). Nothing is allocated on the way.
//
// What happens to a call depends on the moment:
// - no Logger instance exists yet (early start-up, tools, tests of other modules): the message
//   text is written to standard error, so that no error goes unseen;
// - an instance exists but init has not run (or logging is switched off): the call is dropped;
// - after init: the streams configured from the section "logger" decide.
// A call made by an output while it writes a line (the logger's lock is held) goes to standard
// error as well, since the outputs cannot take it.
//
// Numbering of the call's arguments (the configuration's Desc enumerations): stream 1 ("kz") for
// every engine and game call; users 1 system, 2 tavel, 3 mirrow, 4 quessa, 5 belloran, 6 kippen;
// levels 1 debug, 2 info, 3 warning, 4 error, 5 fatal.
class Logger : public Singleton<Logger> {
public:
    class Settings;
    struct Stream {
        class Settings;
    };
    struct User {
        class Settings;
        struct Alias {
            class Settings;
        };
    };
    struct Output {
        class Settings;
    };
    class StreamState;

    static constexpr int kMessageSlots = 64;
    // Stream numbers come from the configuration; this bounds the table they index.
    static constexpr int kMaxStreamNumber = 255;

    Logger();
    ~Logger() override;

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The format ends in its own "\n"; the logger adds nothing.
    static void log(int stream, int user, int level, const char* file, const char* function, int line,
                    const char* format, ...) __attribute__((format(printf, 7, 8)));
    void logV(int stream, int user, int level, const char* file, const char* function, int line,
              const char* format, va_list args) __attribute__((format(printf, 8, 0)));
    // The log call as the base module's sink: to the current instance, or to standard error.
    static void logToInstance(int stream, int user, int level, const char* file, const char* function, int line,
                              const char* format, va_list args) __attribute__((format(printf, 7, 0)));

    // Takes a free slot (waiting while all 64 are in use), empties its texts and stores the
    // caller's data. The slot is the caller's until it is handed to dispatch.
    Log& allocateMessage(int stream, int user, int level, const char* file, const char* function, int line);
    // Filters, renders and writes one message, then frees its slot.
    void dispatch(Log& message);
    // Frees a slot without writing it.
    void releaseMessage(Log& message);

    // Fills the settings from the section "logger"; the loader's result.
    bool registerSettings(ConfigLoader& loader);
    // Makes the configured streams live; runs once, later calls change nothing. Returns true.
    bool init();
    // Set before init: every stream writes to standard output too, whatever its outputs are.
    void setCopyToStandardOutput(bool copy) { m_copyToStandardOutput = copy; }
    // The path of the first log file an output opened; empty when none is open.
    String getLogFilePath() const;
    bool isInitialised() const { return m_live.load(std::memory_order_acquire); }

    Settings& getSettings() { return *m_settings; }
    // Set before init: the user rules ask it for the local profile's name and hear user changes
    // through it until the logger is destroyed, so it must outlive the logger.
    void setUserNameSource(UserNameSource* source) { m_userSource = source; }

    int getStreamCount() const { return m_streams.getCount(); }
    // The record of a stream number; null when that number was never configured.
    StreamState* getStream(int number) const;
    int32_t getEnabledStreamCount() const { return m_enabledStreams; }
    // Index of a slot of this logger; -1 for any other object.
    int getSlotIndex(const Log& message) const;

    // Outputs shared by name between streams, for the whole process. Registering replaces the
    // output of a name; an output registered from outside is never deleted by a logger.
    static void registerOutput(const StringBase& name, OutputStream* output);
    static OutputStream* findOutput(const StringBase& name);
    static bool unregisterOutput(const StringBase& name);

    // Serialises the rendering and writing of every stream.
    thread::SpinCriticalSection& getLock() { return m_lock; }

private:
    friend class StreamState;

    void setUpStream(StreamState& record);
    // The logger deletes the outputs it created when it is destroyed.
    void adoptOutput(OutputStream* output);

    DynamicArray<StreamState*> m_streams;
    int32_t m_enabledStreams = 0;
    Log* m_messages;
    std::atomic<uint32_t> m_nextMessage{0};
    // Counts slots let go; a call that finds all 64 taken sleeps on it.
    std::atomic<uint32_t> m_slotsFreed{0};
    thread::SpinCriticalSection m_lock;
    Settings* m_settings;
    // Published at the end of init; the stream records are read-only from then on.
    std::atomic<bool> m_live{false};
    UserNameSource* m_userSource = nullptr;
    DynamicArray<OutputStream*> m_ownedOutputs;
    // Paths of the log files the outputs have open.
    DynamicArray<String> m_openLogFiles;
    bool m_copyToStandardOutput = false;
};

} // namespace kz
