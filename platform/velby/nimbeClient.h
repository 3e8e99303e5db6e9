#pragma once

// The platform's launcher client, served by our own local stand-in: it hands the account's log-in
// details to a listener once the platform folder holds an account (account.json) and a password
// file ("password", beside it) that only its owner may read. A password file that others may read
// is refused with a warning, and the details are then never delivered. The password is never
// written to any log line.

#include <string>

namespace zk::nimbeclient {

class IGetLoginDetailsListener {
public:
    virtual ~IGetLoginDetailsListener() = default;
    // The account's user name and its password (UTF-16, NUL-terminated).
    virtual void OnLoginDetails(const char* userName, const char16_t* password) = 0;
};

class NimbeClient {
public:
    NimbeClient() = default;
    ~NimbeClient() = default;
    NimbeClient(const NimbeClient&) = delete;
    NimbeClient& operator=(const NimbeClient&) = delete;

    // Asks for the details; the listener hears of them in a later Update, once. The listener
    // must outlive the request (or a new request with null replaces it).
    void GetLoginDetails(int flags, IGetLoginDetailsListener* listener);
    // Delivers pending details.
    void Update();

private:
    IGetLoginDetailsListener* m_listener = nullptr;
};

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string toUtf16(const std::string& text);

} // namespace zk::nimbeclient
