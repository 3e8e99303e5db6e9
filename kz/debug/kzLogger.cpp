#include "kz/debug/kzLogger.h"

#include "kz/base/kzConfigLoader.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/debug/kzLog.h"
#include "kz/debug/kzLoggerSettings.h"
#include "kz/debug/kzLoggerStreamState.h"

#include <cstdio>

namespace kz {

template <>
struct HashMapKey<String> {
    static uint32_t bits(const String& key) { return key.hash(); }
};

namespace {

using NamedOutputs = HashMap<String, OutputStream*>;

// Created on first use so that a logger set up during static initialisation finds it.
NamedOutputs& namedOutputs()
{
    static NamedOutputs s_namedOutputs;
    return s_namedOutputs;
}

// The logger whose init runs on this thread: its own messages (a user rule reporting what it
// resolved) are dispatched while other threads' calls wait for the streams to be published.
thread_local const Logger* t_initialising = nullptr;
// Set while this thread holds the logger's lock to write a line.
thread_local int t_writing = 0;

constexpr const char* kDefaultLineFormat = "%Y-%m-%d-%H-%M-%S";

void writeToStandardError(const char* format, va_list args)
{
    if (format != nullptr)
        std::vfprintf(stderr, format, args);
}

} // namespace

// ------------------------------------------------------------------------------------------------
// The log call

void Logger::log(int stream, int user, int level, const char* file, const char* function, int line,
                 const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logMessageV(stream, user, level, file, function, line, format, args);
    va_end(args);
}

void Logger::logToInstance(int stream, int user, int level, const char* file, const char* function, int line,
                           const char* format, va_list args)
{
    Logger* logger = getInstance();
    if (logger != nullptr)
        logger->logV(stream, user, level, file, function, line, format, args);
    else
        writeToStandardError(format, args);
}

void Logger::logV(int stream, int user, int level, const char* file, const char* function, int line,
                  const char* format, va_list args)
{
    if (t_writing > 0) {
        // The lock is not recursive: an output reporting its own trouble would never get it.
        writeToStandardError(format, args);
        return;
    }
    if (!isInitialised() && t_initialising != this)
        return;
    // The rules look only at who logged and where, so most messages are decided before they take
    // a slot; the text is formatted only for a line that is written.
    StreamState* record = getStream(stream);
    if (record == nullptr || !record->m_enabled)
        return;
    LogHeader header;
    header.m_stream = stream;
    header.m_level = level;
    header.m_user = user;
    header.m_line = line;
    header.m_file = file;
    header.m_function = function;
    const Filter::ScreenResult screening = record->m_filter.screen(header);
    if (screening.m_verdict == Filter::Screening::Drop)
        return;

    Log& message = allocateMessage(stream, user, level, file, function, line);
    va_list pending;
    va_copy(pending, args);
    message.setPendingText(format, &pending);
    const bool write = screening.m_verdict == Filter::Screening::Write ||
                       record->m_filter.acceptFrom(message, screening.m_rule);
    if (write && !message.m_written)
        record->writeLine(message);
    releaseMessage(message);
    va_end(pending);
}

Log& Logger::allocateMessage(int stream, int user, int level, const char* file, const char* function, int line)
{
    for (;;) {
        const uint32_t seen = m_slotsFreed.load();
        const uint32_t start = m_nextMessage.fetch_add(1, std::memory_order_relaxed);
        for (uint32_t i = 0; i < static_cast<uint32_t>(kMessageSlots); ++i) {
            Log& slot = m_messages[(start + i) & (kMessageSlots - 1)];
            if (slot.m_inUse.load(std::memory_order_relaxed))
                continue;
            if (slot.m_inUse.exchange(true, std::memory_order_acquire))
                continue;
            slot.reset(stream, user, level, file, function, line);
            return slot;
        }
        // All 64 are taken by calls in progress: sleep until one of them is let go.
        m_slotsFreed.wait(seen);
    }
}

void Logger::releaseMessage(Log& message)
{
    message.m_inUse.store(false, std::memory_order_release);
    m_slotsFreed.fetch_add(1);
    m_slotsFreed.notify_all();
}

void Logger::dispatch(Log& message)
{
    StreamState* record = getStream(message.m_stream);
    if (record != nullptr && record->m_enabled && record->m_filter.accept(message) && !message.m_written)
        record->writeLine(message);
    releaseMessage(message);
}

void Logger::StreamState::writeLine(Log& message)
{
    // Formatted before the lock is taken, so that other threads' lines do not wait for it.
    message.formatPendingText();
    m_logger.m_lock.enter();
    ++t_writing;
    m_formatter.m_column = 0;
    m_formatter.format(message);
    writeOutputs(message);
    message.m_written = true;
    --t_writing;
    m_logger.m_lock.leave();
}

// ------------------------------------------------------------------------------------------------
// Life cycle

Logger::Logger() : m_messages(new Log[kMessageSlots]), m_settings(new Settings)
{
    // From now on the reports of the modules below the logger come here; the path checks for the
    // instance on every call, so it stays sound after this logger is gone.
    setLogSink(&Logger::logToInstance);
    // Stream numbers 0 and 1 exist from the start, disabled.
    m_streams.atGrow(1);
}

Logger::~Logger()
{
    for (StreamState* record : m_streams)
        delete record;
    for (OutputStream* output : m_ownedOutputs) {
        // A name must not lead other loggers to an output that is gone.
        DynamicArray<String> names;
        for (NamedOutputs::Iterator it(&namedOutputs()); it.isValid(); it.next())
            if (it.getValue() == output)
                names.pushBack(it.getKey());
        for (const String& name : names)
            namedOutputs().erase(name);
        delete output;
    }
    delete[] m_messages;
    delete m_settings;
}

bool Logger::registerSettings(ConfigLoader& loader)
{
    return loader.loadSettings(String("logger"), m_settings);
}

bool Logger::init()
{
    if (isInitialised())
        return true;
    Formatter::initTokenTable();
    const Logger* outer = t_initialising;
    t_initialising = this;
    for (Stream::Settings& instance : m_settings->m_streams) {
        const int32_t number = instance.m_desc.value;
        if (number < 0 || number > kMaxStreamNumber) {
            std::fprintf(stderr, "Log stream number %d out of range (0 to %d)\n", number, kMaxStreamNumber);
            continue;
        }
        if (m_streams.getCount() < number + 1)
            m_streams.atGrow(number);
        StreamState*& record = m_streams[number];
        if (record == nullptr)
            record = new StreamState(*this);
        if (!record->m_enabled) {
            record->m_enabled = true;
            ++m_enabledStreams;
        }
        record->m_settings = instance;
        setUpStream(*record);
    }
    t_initialising = outer;
    m_live.store(true, std::memory_order_release);
    return true;
}

// A second "Stream" section with the same number adds its tokens, outputs and rules after those
// already there.
void Logger::setUpStream(StreamState& record)
{
    const Stream::Settings& settings = record.m_settings;
    const char* format = settings.m_format.text.isEmpty() ? kDefaultLineFormat : settings.m_format.text.getData();

    const SettingArray<Log::Level::Settings>& levels = m_settings->m_logLevels;
    for (int i = 0; i < levels.getCount() && i < Formatter::kLevelCount; ++i)
        record.m_formatter.setLevelName(i, levels[i].m_name.text);
    record.m_formatter.setStreamName(settings.m_name.text);
    record.m_formatter.parse(format);

    const SettingArray<SettingNumber>& options = settings.m_options;
    const int32_t latency =
        options.getCount() > Stream::Settings::OptionFlushLatency ? options[Stream::Settings::OptionFlushLatency].value : 0;
    record.m_flushLatency = latency > 0 ? static_cast<uint32_t>(latency) : 0;

    record.createOutputs(m_copyToStandardOutput);

    for (const Filter::Rule::Settings& rule : settings.m_rules) {
        if (record.m_filter.getRuleCount() >= static_cast<uint32_t>(Filter::kMaxRules))
            break;
        record.m_filter.addRule(Filter::createRule(rule, m_settings, m_userSource));
    }
    record.m_filter.setLineWriter(&record);
}

// ------------------------------------------------------------------------------------------------
// Look-ups

Logger::StreamState* Logger::getStream(int number) const
{
    if (static_cast<unsigned>(number) >= static_cast<unsigned>(m_streams.getCount()))
        return nullptr;
    return m_streams[number];
}

String Logger::getLogFilePath() const
{
    return m_openLogFiles.getCount() > 0 ? m_openLogFiles[0] : String();
}

int Logger::getSlotIndex(const Log& message) const
{
    for (int i = 0; i < kMessageSlots; ++i)
        if (&m_messages[i] == &message)
            return i;
    return -1;
}

void Logger::adoptOutput(OutputStream* output)
{
    m_ownedOutputs.pushBack(output);
}

void Logger::registerOutput(const StringBase& name, OutputStream* output)
{
    if (output == nullptr || name.isEmpty())
        return;
    namedOutputs().insert(String(name), output);
}

OutputStream* Logger::findOutput(const StringBase& name)
{
    return namedOutputs().findValue(String(name));
}

bool Logger::unregisterOutput(const StringBase& name)
{
    return namedOutputs().erase(String(name));
}

} // namespace kz
