#include "kz/debug/kzLoggerStreamState.h"

#include "kz/base/kzStandardOutputStream.h"
#include "kz/base/kzString.h"
#include "kz/base/kzTextBuffer.h"
#include "kz/debug/kzLog.h"
#include "kz/debug/kzLogFileOutput.h"
#include "kz/debug/kzMSVCDebugStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileStream.h"

#include <cstdio>

namespace kz {

namespace {

// Room for a log file's name: 63 characters and the terminator.
constexpr int kFileNameCapacity = 64;

} // namespace

Logger::StreamState::StreamState(Logger& logger) : m_logger(logger) {}

Logger::StreamState::~StreamState() = default;

OutputStream* Logger::StreamState::openLogFile(const StringBase& pattern)
{
    char nameStorage[kFileNameCapacity];
    TextBuffer name(nameStorage, kFileNameCapacity);
    Formatter::expandDateTokens(pattern.getData(), name);
    if (name.getLength() == 0)
        return nullptr;

    char folder[file::FileManager::kMaxPath] = {};
    const char* components[] = {"\\Halvorn", "\\Zorvan Quellion Brimmel Edition", "\\Logs"};
    const bool inFolder = file::g_fileManager != nullptr && file::g_fileManager->createUserFolder(folder, 3, components);

    // Without the log folder the file goes to the working directory.
    String path(inFolder ? folder : "");
    if (inFolder)
        path.append('/');
    path.append(name.getData());
    // A file is opened once: a second output on it fails, as an exclusive open does, and falls
    // back to the output registered under its name, so that streams naming one file share it.
    for (const String& open : m_logger.m_openLogFiles)
        if (open.equals(path))
            return nullptr;

    FileOutputStream* stream = new FileOutputStream(name.getData(), inFolder ? folder : "", 0);
    if (!stream->isValid()) {
        std::fprintf(stderr, "Could not open log file '%s'\n", path.getData());
        delete stream;
        return nullptr;
    }
    m_logger.m_openLogFiles.pushBack(path);
    // With a flush latency, lines reach the file in groups of latency + 1.
    if (m_flushLatency > 0)
        return new LogFileOutput(stream, m_flushLatency + 1);
    return stream;
}

void Logger::StreamState::createOutputs(bool copyToStandardOutput)
{
    bool standardOutput = false;
    for (const Output::Settings& instance : m_settings.m_outputs) {
        OutputStream* output = nullptr;
        switch (instance.m_type.value) {
        case Output::Settings::TypeFile:
            output = openLogFile(instance.m_desc.text);
            break;
        case Output::Settings::TypeStdout:
            output = new StandardOutputStream;
            standardOutput = true;
            break;
        case Output::Settings::TypeMSVC:
            output = new MSVCDebugStream;
            break;
        default: // TypeNone and TypeSocket only refer to a named output
            break;
        }
        if (output != nullptr)
            m_logger.adoptOutput(output);
        else if (!instance.m_name.text.isEmpty())
            output = findOutput(instance.m_name.text);
        if (output == nullptr)
            continue;
        if (!instance.m_name.text.isEmpty())
            registerOutput(instance.m_name.text, output);
        if (m_outputCount < kMaxOutputs) {
            m_outputLevels[m_outputCount] = Filter::parseLevel(instance.m_level.text);
            m_outputs[m_outputCount++] = output;
        }
    }
    if (copyToStandardOutput && !standardOutput && m_outputCount < kMaxOutputs) {
        OutputStream* output = new StandardOutputStream;
        m_logger.adoptOutput(output);
        m_outputLevels[m_outputCount] = 0;
        m_outputs[m_outputCount++] = output;
    }
}

void Logger::StreamState::writeOutputs(Log& message)
{
    m_flushCounter = m_flushCounter >= m_flushLatency ? 0 : m_flushCounter + 1;
    const char* line = message.m_lineText.getData();
    const int length = message.m_lineText.getLength();
    for (int i = 0; i < m_outputCount; ++i) {
        if (message.m_level < m_outputLevels[i])
            continue;
        m_outputs[i]->write(line, length);
        m_outputs[i]->flush();
    }
}

} // namespace kz
