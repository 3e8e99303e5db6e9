#pragma once

// Fixtures of the disk and memory file tests: a scratch folder made with the standard library (so
// that setting up does not depend on the code under test), and a file manager double that only
// carries flags and a file operation handler.

#include "kz/file/kzFileManager.h"
#include "tests/support/ScratchFolder.h"
#include "kz/base/kzList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace filetest {

namespace fs = std::filesystem;

// The scratch folder of every file test.
using TempFolder = zvtest::ScratchFolder;

// Bytes whose value tells their offset, so that a misplaced copy shows.
inline std::string patternBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

struct HandlerCall {
    std::string path;
    int operation;
    bool failed;
};

// Records every call and answers from a script (then 0).
class RecordingHandler : public kz::file::FileOperationHandler {
public:
    int onFileOperation(const kz::String& path, int operation, bool failed) override
    {
        calls.push_back({path.getData(), operation, failed});
        if (onCall)
            onCall();
        if (answers.empty())
            return 0;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    std::vector<HandlerCall> calls;
    std::vector<int> answers;
    // Runs on every call, before the answer.
    std::function<void()> onCall;
};

// Carries flags and a handler; nothing else of the file manager is used by the files.
class StubFileManager : public kz::file::FileManager {
public:
    bool fileExists(const kz::String&, bool) override { return false; }
    kz::file::File* openFile(const kz::String&, uint32_t, bool) override { return nullptr; }
    kz::file::File* openThreadedFile(const kz::String&, uint32_t) override { return nullptr; }
    kz::file::File* doOpenFile(const kz::String&, uint32_t, bool) override { return nullptr; }
    kz::time::UserDate* getFileModificationDate(const kz::String&) override { return nullptr; }
    bool cacheFile(const kz::String&) override { return false; }
    void uncacheFile(const kz::String&) override {}
    void setWorkingDirectory(const kz::String&) override {}
    kz::String getWorkingDirectory() override { return m_text; }
    void setPackDirectory(const kz::String&) override {}
    kz::String getPackDirectory() override { return m_text; }
    bool createDirectory(const kz::String&) override { return false; }
    bool removeDirectory(const kz::String&) override { return false; }
    bool getDirectoryList(const kz::String&, kz::DBNode*, bool) override { return false; }
    bool mountFilePack(const kz::String&, const kz::String&, int) override { return false; }
    void setFilePackPriority(const kz::String&, int) override {}
    bool isFilePackMounted(const kz::String&, const kz::String&) override { return false; }
    bool unmountFilePack(const kz::String&) override { return false; }
    bool mountDirectory(const kz::String&, const kz::String&) override { return false; }
    bool unmountDirectory(const kz::String&) override { return false; }
    bool createUserFolder(char*, int, const char*[]) override { return false; }
    kz::file::FileDevice* createFileDevice(const kz::String&, const kz::String&, int, int, int, const void*,
                                           int) override
    {
        return nullptr;
    }
    int mountFileDevice(kz::file::FileDevice*, const kz::String&, int) override { return 3; }
    int unmountFileDevice(kz::file::FileDevice*) override { return 3; }
    int deleteFileDevice(kz::file::FileDevice*) override { return 3; }
    void enumerateFileDevices(int, kz::List<kz::file::FileDevice*>&, int, int, int) override {}
    void waitForAllRequests() override {}
    void waitForRequestCompletion(uint32_t) override {}
    void queueRequest(kz::file::FileOperationCallback*) override {}
    bool cancelRequest(kz::file::FileOperationCallback*) override { return false; }
    int dispatchCompletedCallbacks() override { return 0; }
    void setRecordOpenedFiles(bool) override {}
    kz::List<kz::String>& getOpenedFiles(kz::List<kz::String>& out) override { return out; }
    void setFileOperationHandler(kz::file::FileOperationHandler* handler) override { m_handler = handler; }
    kz::file::FileOperationHandler* getFileOperationHandler() override { return m_handler; }
    void setAuxiliaryDirectory(const kz::String&) override {}
    void setSecondAuxiliaryDirectory(const kz::String&) override {}
    int getReservedState() override { return 0; }
    int getReservedState(int) override { return 0; }
    void setFileUserData(void*, int) override {}
    void* getFileUserData(int& value) override
    {
        value = 0;
        return nullptr;
    }
    void addFlag(uint32_t bits) override { m_flags |= bits; }
    void removeFlag(uint32_t bits) override { m_flags &= ~bits; }
    uint32_t getFlags() override { return m_flags; }

private:
    kz::String m_text;
    uint32_t m_flags = 0;
    kz::file::FileOperationHandler* m_handler = nullptr;
};

} // namespace filetest
