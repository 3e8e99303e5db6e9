#pragma once

// The HTTP client's test bench: the python peer (plain HTTP, HTTPS with a certificate naming
// 127.0.0.1 and HTTPS with one naming another host, all self-signed), the threaded SDK with a
// Core and the HTTP module, call contexts the test can wait on without the SDK's clock, and
// writers that report what they received.

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/HTTP/HTTPModule.h"
#include "ViroriDeze/HTTP/HTTPWriter.h"

#include "tests/support/SdkSession.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vxhttp {

// The peer process, started once per test program.
class FixturePeer {
public:
    static FixturePeer& Get()
    {
        static FixturePeer peer;
        return peer;
    }

    bool IsReady() const { return m_ports.count("plain") != 0 && m_ports.count("tls") != 0 && m_ports.count("other") != 0; }
    std::string Url(const std::string& path, const std::string& server = "plain") const
    {
        const std::string scheme = server == "plain" ? "http" : "https";
        return scheme + "://127.0.0.1:" + std::to_string(m_ports.at(server)) + path;
    }
    // A plain request outside the SDK (for the peer's control routes).
    void Poke(const std::string& path) const
    {
        CURL* handle = curl_easy_init();
        const std::string url = Url(path);
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, 20L);
        curl_easy_perform(handle);
        curl_easy_cleanup(handle);
    }
    // A request to the peer's control routes (/_fixture/script, unscript, requests, reset) outside
    // the SDK: the answer's body, empty when the peer did not answer 200.
    std::string Control(const std::string& path, const std::string& json = "") const
    {
        CURL* handle = curl_easy_init();
        const std::string url = Url(path);
        std::string answer;
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        if (path != "/_fixture/requests")
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, json.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, +[](char* pData, size_t size, size_t count, void* pAnswer) {
            static_cast<std::string*>(pAnswer)->append(pData, size * count);
            return size * count;
        });
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, 20L);
        long status = 0;
        if (curl_easy_perform(handle) == CURLE_OK)
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(handle);
        return status == 200 ? answer : std::string();
    }
    // Scripts the answer of a path (a JSON object of the script route's fields, "path" among them).
    bool Script(const std::string& json) const { return Control("/_fixture/script", json) == "done"; }

private:
    FixturePeer()
    {
        m_folder = std::filesystem::temp_directory_path() / ("vx_http_peer_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        const std::string dir = m_folder.string();
        MakeCertificate(dir + "/good", "IP:127.0.0.1");
        MakeCertificate(dir + "/other", "DNS:other.invalid");
        const std::string command = "exec python3 " ZV_SOURCE_DIR "/tests/ViroriDeze/peers/http_fixture.py tls " + dir +
                                    "/good.crt " + dir + "/good.key other " + dir + "/other.crt " + dir + "/other.key";
        m_pPipe = ::popen(command.c_str(), "r");
        char line[128];
        while (m_pPipe != nullptr && std::fgets(line, sizeof(line), m_pPipe) != nullptr) {
            if (std::string(line).rfind("ready", 0) == 0)
                break;
            char name[32];
            int port = 0;
            if (std::sscanf(line, "%31s %d", name, &port) != 2)
                continue;
            if (std::string(name) == "pid")
                m_pid = port;
            else
                m_ports[name] = port;
        }
    }
    ~FixturePeer()
    {
        if (m_pPipe == nullptr)
            return;
        // Ended by a signal: libcurl and its TLS library may already be gone at exit.
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
        ::pclose(m_pPipe);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    static void MakeCertificate(const std::string& stem, const std::string& name)
    {
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=zorvan-test -addext subjectAltName=" +
                                    name + " -keyout " + stem + ".key -out " + stem + ".crt >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << "could not make a certificate with: " << command;
    }

    std::filesystem::path m_folder;
    FILE* m_pPipe = nullptr;
    int m_pid = 0;
    std::map<std::string, int> m_ports;
};

// A call context whose end the test waits for in real time: the SDK's own wait would step a hand-
// driven clock.
class WaitableCall {
public:
    WaitableCall() : m_pContext(new Vexmar::CallContext())
    {
        m_pContext->RegisterCallback(&WaitableCall::OnEnd, reinterpret_cast<std::uintptr_t>(this));
    }
    ~WaitableCall() { m_pContext->Release(); }
    WaitableCall(const WaitableCall&) = delete;
    WaitableCall& operator=(const WaitableCall&) = delete;

    Vexmar::CallContext& operator*() { return *m_pContext; }
    Vexmar::CallContext* operator->() { return m_pContext; }

    bool WaitEnd(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_bEnded; });
    }
    bool Ended()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_bEnded;
    }

private:
    static void OnEnd(Vexmar::CallContext*, std::uintptr_t* pArgument)
    {
        auto* self = reinterpret_cast<WaitableCall*>(*pArgument);
        const std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_bEnded = true;
        self->m_changed.notify_all();
    }

    Vexmar::CallContext* m_pContext;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bEnded = false;
};

// Keeps every byte and lets the test wait for a count; refuses everything when told to.
class RecordingWriter : public Vexmar::HTTPWriter {
public:
    explicit RecordingWriter(bool bAccept = true) : m_bAccept(bAccept) {}

    bool Write(const void* pData, Vexmar::qUnsignedInt32 uiLength) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes.append(static_cast<const char*>(pData), uiLength);
        m_changed.notify_all();
        return m_bAccept;
    }
    bool WaitBytes(std::size_t count, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_bytes.size() >= count; });
    }
    std::string Bytes()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    bool m_bAccept;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_bytes;
};

// A Core and a reference on the HTTP module, over a started SDK, for the life of the object.
class ModuleHold {
public:
    ModuleHold()
    {
        Vexmar::HTTPModule::Install();
        Vexmar::Core::AcquireCore();
        m_pModule = Vexmar::HTTPModule::GetInstance();
    }
    // A test that released the module itself clears m_pModule.
    ~ModuleHold()
    {
        if (m_pModule != nullptr)
            Vexmar::HTTPModule::ReleaseInstance();
        Vexmar::Core::ReleaseCore();
    }
    ModuleHold(const ModuleHold&) = delete;
    ModuleHold& operator=(const ModuleHold&) = delete;

    Vexmar::HTTPModule* m_pModule;
};

// The threaded SDK with its Core and a reference on the HTTP module.
class HttpSessionTest : public zvtest::ThreadedSdkTest {
protected:
    void SetUp() override
    {
        m_pHold = std::make_unique<ModuleHold>();
        m_pModule = m_pHold->m_pModule;
        ASSERT_TRUE(FixturePeer::Get().IsReady()) << "the HTTP peer did not start";
    }
    void TearDown() override { m_pHold.reset(); }

    static std::string Url(const std::string& path, const std::string& server = "plain")
    {
        return FixturePeer::Get().Url(path, server);
    }

    std::unique_ptr<ModuleHold> m_pHold;
    Vexmar::HTTPModule* m_pModule = nullptr;
};

} // namespace vxhttp
