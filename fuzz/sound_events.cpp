// Event projects and their sound banks as the event system plays them: the project and the bank are
// read through the system's file callbacks (in blocks of the alignment byte 0 chooses), every event
// the project holds is fetched, started, moved along its parameters and rendered on the loopback
// output, so that samples are loaded whole or streamed (16-bit PCM and Ogg Vorbis, looping and
// not) from the bank as the voices play.
//
// Input: byte 0, bits 0-2: the read alignment (512 << bits bytes); bit 3: a memory limit of 64 KiB
// for loaded samples (else 8 MiB). Bytes 1-4: the project's size n (little-endian); the next n
// bytes are the project, the rest is the bank: every file the system opens that is not a project
// (".fev") reads as the bank. Every render must succeed with finite samples, and the system must
// release and open again.

#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/soundsystem/events/kzEventProject.h"
#include "kz/soundsystem/events/kzEventSystem.h"
#include "platform/sound/soundOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace sound = kz::soundsystem;

void quiet(int, int, int, const char*, const char*, int, const char*, va_list)
{
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr int kRate = 48000;
constexpr int kPiece = 1024;
constexpr size_t kMaxEvents = 16;

// The two files of the input, served by the callbacks.
struct Files {
    const uint8_t* m_project = nullptr;
    uint32_t m_projectSize = 0;
    const uint8_t* m_bank = nullptr;
    uint32_t m_bankSize = 0;
};
Files g_files;

// An open file: which bytes and where the next read starts.
struct Open {
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_position;
};

bool endsWith(const std::string& text, const char* end)
{
    const size_t length = std::strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

int32_t openFile(const char* name, uint32_t* size, void** handle, void** userData)
{
    const bool project = endsWith(name, ".fev");
    auto* file =
        new Open{project ? g_files.m_project : g_files.m_bank, project ? g_files.m_projectSize : g_files.m_bankSize, 0};
    *size = file->m_size;
    *handle = file;
    *userData = nullptr;
    return sound::EventOk;
}

int32_t closeFile(void* handle, void*)
{
    delete static_cast<Open*>(handle);
    return sound::EventOk;
}

int32_t readFile(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void*)
{
    auto* file = static_cast<Open*>(handle);
    const uint32_t count = std::min(size, file->m_size - file->m_position);
    if (count > 0)
        std::memcpy(buffer, file->m_data + file->m_position, count);
    file->m_position += count;
    *bytesRead = count;
    return count < size ? 22 : sound::EventOk;
}

int32_t seekFile(void* handle, uint32_t position, void*)
{
    auto* file = static_cast<Open*>(handle);
    if (position > file->m_size)
        return 22;
    file->m_position = position;
    return sound::EventOk;
}

void render(sound::EventSystem& events, int pieces)
{
    std::vector<float> samples(2 * kPiece);
    for (int i = 0; i < pieces; ++i) {
        check(events.update() == sound::EventOk);
        check(events.getOutput()->render(samples.data(), kPiece));
        for (float sample : samples)
            check(std::isfinite(sample));
    }
}

// Every event: started, its parameters swept, rendered, paused, stopped and released.
void playAll(sound::EventSystem& events, const sound::EventProjectData& project)
{
    std::vector<sound::EventHandle> playing;
    for (size_t i = 0; i < std::min(project.m_events.size(), kMaxEvents); ++i) {
        sound::EventHandle event = 0;
        if (events.getEventBySystemId(project.m_events[i].m_systemId,
                                      i % 2 == 0 ? sound::EventModeBlocking : sound::EventModeNonBlocking,
                                      &event) != sound::EventOk)
            continue;
        check(event != 0);
        int32_t count = 0;
        if (events.getNumParameters(event, &count) == sound::EventOk) {
            for (int32_t p = 0; p < std::min(count, 4); ++p) {
                sound::EventParameterHandle parameter;
                float low = 0.0f;
                float high = 0.0f;
                if (events.getParameterByIndex(event, p, &parameter) == sound::EventOk &&
                    events.getParameterRange(parameter, &low, &high) == sound::EventOk)
                    events.setParameterValue(parameter, high);
            }
        }
        events.start(event);
        playing.push_back(event);
    }
    render(events, 12);
    for (size_t i = 0; i < playing.size(); ++i) {
        uint32_t state = 0;
        events.getState(playing[i], &state);
        if (i % 3 == 0)
            events.setPaused(playing[i], true);
        else if (i % 3 == 1)
            events.stop(playing[i], false);
    }
    render(events, 4);
    for (sound::EventHandle event : playing) {
        events.setPaused(event, false);
        events.stop(event, true);
        events.releaseEvent(event);
    }
    render(events, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        kz::setLogSink(quiet);
        platform::sound::LoopbackSettings loopback;
        loopback.m_rate = kRate;
        platform::sound::selectOutput(platform::sound::OutputKind::Loopback, loopback);
        return true;
    }();
    (void)once;
    if (size < 5 || size > (64u << 20))
        return 0;
    kz::ByteReader head(data + 1, 4);
    const uint32_t projectSize = std::min<uint32_t>(head.u32(), static_cast<uint32_t>(size - 5));
    g_files = {data + 5, projectSize, data + 5 + projectSize, static_cast<uint32_t>(size - 5 - projectSize)};

    sound::EventProjectData project;
    std::string error;
    const bool parsed =
        sound::readEventProject(g_files.m_project, static_cast<int32_t>(g_files.m_projectSize), project, error);

    sound::EventSystem events;
    sound::EventFileCallbacks callbacks;
    callbacks.m_open = openFile;
    callbacks.m_close = closeFile;
    callbacks.m_read = readFile;
    callbacks.m_seek = seekFile;
    events.setFileSystem(callbacks, 512 << (data[0] & 7));
    events.setMemoryLimit((data[0] & 8) != 0 ? 64 << 10 : 8 << 20);
    check(events.init(8, 0) == sound::EventOk);
    const int32_t loaded = events.load("fuzz.fev");
    check((loaded == sound::EventOk) == parsed);
    if (loaded == sound::EventOk)
        playAll(events, project);
    events.release();
    check(!events.isInitialised());
    check(events.init(8, 0) == sound::EventOk);
    events.release();
    return 0;
}
