/*
 * Serves the video site's sign-in and upload requests on a loopback socket, one connection after
 * another on a single thread. start opens the socket, a wake pipe and the thread; run accepts a
 * client and serve reads its headers, counts the path and picks the handler. The handlers build on
 * each other through maps kept between requests: a device code from one request buys tokens in the
 * next, and an access token from there opens the upload. Waits on the sockets also watch the wake
 * pipe, so stop can end the thread before it closes the descriptors.
 */
#include "Source/Youtube/tVideoSiteStandIn.h"

#include "Source/Facebook/tOAuthResponse.h"
#include "Source/Youtube/tYoutubeText.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace SnsGraph {

namespace {

// Checked before each read, so a head can pass this by up to one 4096-byte buffer before it is
// refused.
constexpr size_t kStandInHeaderBytes = 16 * 1024;
// Holds for the paths whose body is kept in memory; the upload path has its own limit below.
constexpr uint64_t kStandInFormBytes = 64 * 1024;
// The entry, both part headers and the boundaries are read from the body's first bytes.
constexpr size_t kStandInPrefixBytes = 64 * 1024;
// 4 GiB plus 64 KiB, 4295032832 bytes: the uploader refuses files above UINT32_MAX bytes, which
// leaves the extra 64 KiB for the text around the video.
constexpr uint64_t kStandInUploadBytes = (uint64_t(1) << 32) + kStandInPrefixBytes;
// A client that sends nothing for this long is dropped.
constexpr int kStandInIdleMs = 10000;
constexpr size_t kStandInSlugBytes = 200;
constexpr const char* kStandInAtomNamespace = "http://www.w3.org/2005/Atom";
constexpr const char* kStandInMediaNamespace = "urn:zorvan:video-site:media";

// Changes ASCII letters only, whatever the locale. Header names are stored through this, so
// lookups must use lower-case names.
std::string vsLowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string vsTrimmed(const std::string& text)
{
    // Text of blanks alone gives an empty string. Otherwise both ends are cut: for " \tabc \r"
    // begin is 2 and end is 4, so three characters are kept.
    const size_t begin = text.find_first_not_of(" \t");
    const size_t end = text.find_last_not_of(" \t\r");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// A form body's fields, read as a query line's parameters ("+" a space, "%" and two hex digits
// their byte).
ParamMap vsForm(const std::string& body)
{
    std::string path;
    ParamMap fields;
    // The added "?" turns the body into an address that has only a query, so the path that comes
    // back is of no use and is dropped.
    parseQuery("?" + body, path, fields);
    return fields;
}

// A JSON text member in the site's spaced layout; the stand-in's own values need no escapes.
std::string vsMember(const char* name, const std::string& value, bool quoted, bool last = false)
{
    // The name "interval" with value "5", unquoted and last, gives "interval" : 5 with no comma.
    // JSON allows no comma after the final member, so exactly one member of an object must pass
    // last.
    return std::string("  \"") + name + "\" : " + (quoted ? "\"" + value + "\"" : value) + (last ? "\n" : ",\n");
}

// The file name the upload asked for, reduced to a plain name of our folder.
std::string vsSafeName(const std::string& slug)
{
    // Only the part after the last slash or backslash is used, so the name can't lead to another
    // folder. For example "clips/.a:b.webm" becomes ".a:b.webm", loses its colon and then its
    // leading dot, and ends as "ab.webm".
    const size_t slash = slug.find_last_of("/\\");
    std::string name;
    for (const char c : slash == std::string::npos ? slug : slug.substr(slash + 1))
        if (static_cast<unsigned char>(c) >= 32 && c != ':' && c != '*' && c != '?' && c != '"' && c != '<' &&
            c != '>' && c != '|')
            name += c;
    // Without its leading dots ".." becomes empty and falls back to the default name below.
    while (!name.empty() && (name.front() == '.' || name.front() == ' '))
        name.erase(0, 1);
    // The cut is made at the front so the extension survives: a name of 210 bytes loses its first
    // 10.
    if (name.size() > kStandInSlugBytes)
        name.erase(0, name.size() - kStandInSlugBytes);
    return name.empty() ? std::string("video.webm") : name;
}

std::string vsFileAddress(const std::string& path)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string address = "file://";
    for (const char c : path) {
        // Bytes above 127 may be negative as char; unsigned keeps the shift below within the digit
        // table.
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            std::strchr("/-._~", c) != nullptr) {
            address += c;
        } else {
            address += '%';
            address += kDigits[byte >> 4];
            address += kDigits[byte & 15];
        }
    }
    return address;
}

// Copies [from, to) of in to out; false on a short read or a failed write.
bool vsCopyRange(std::FILE* in, uint64_t from, uint64_t to, std::FILE* out)
{
    // Needs from <= to, or the unsigned difference below would wrap to a huge count. answerUpload
    // checks this before it calls. An equal pair copies nothing and succeeds.
    if (std::fseek(in, static_cast<long>(from), SEEK_SET) != 0)
        return false;
    std::vector<char> buffer(64 * 1024);
    for (uint64_t left = to - from; left > 0;) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        if (std::fread(buffer.data(), 1, piece, in) != piece || std::fwrite(buffer.data(), 1, piece, out) != piece)
            return false;
        left -= piece;
    }
    return true;
}

} // namespace

// One parsed request. The headers are keyed by lower-case name and a repeated header keeps its
// last value. length stays 0 when no Content-Length was sent, and readRequest guarantees that
// early is no longer than length.
struct VideoSiteStandIn::Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
    uint64_t length = 0;
    // Body bytes that arrived with the headers.
    std::string early;
};

VideoSiteStandIn::~VideoSiteStandIn()
{
    // The thread works on this object's members, so it has to end before they are destroyed.
    stop();
}

bool VideoSiteStandIn::start(const std::string& documentsFolder)
{
    // A second start changes nothing: the first folder and port stay in use.
    if (m_thread != nullptr)
        return true;
    if (documentsFolder.empty())
        return false;
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(documentsFolder) / kFolderName;
    std::filesystem::create_directories(folder, error);
    if (error)
        return false;
    m_folder = folder.string();
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // The port is left at 0, so the system picks a free one; getsockname reads it back for m_host.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    // The steps run in this order and the first failure ends the chain. stop then closes whatever
    // was opened and skips descriptors still at -1. Up to about four clients can wait in the
    // backlog while another is served.
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_listen, 4) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        KZ_LOG_WARNING("The video site's stand-in can't listen (%d)\n", errno);
        stop();
        return false;
    }
    // Set before the thread starts, because answerDeviceCode reads it there without a lock. The
    // stop request is cleared first too: run's loop ends as soon as it sees one.
    m_host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    m_life.clearStop();
    m_thread = kz::thread::startOwnedThread(this, kz::String("VideoSiteStandIn"));
    if (m_thread == nullptr) {
        stop();
        return false;
    }
    return true;
}

// Asks the thread to end, wakes it, and closes the descriptors only once it has ended. It also
// cleans up after a start that failed halfway, when there is no thread yet and ended stays true.
void VideoSiteStandIn::stop()
{
    bool ended = true;
    if (m_thread != nullptr)
        ended = m_life.stop(m_thread, [this] {
            // run may be waiting in a poll without a time limit, which the stop request alone
            // would not interrupt. The byte is never read back, so the pipe stays readable and
            // later polls return at once as well.
            const char wake = 1;
            (void)!::write(m_wake[1], &wake, 1);
        });
    m_thread.reset();
    if (!ended) {
        // The thread still reads the sockets: they stay for the rest of the process.
        kz::thread::ThreadLife::keepAlive(this);
        return;
    }
    // Each descriptor goes back to -1, so a second stop, such as the destructor's, can't close a
    // number the system has since given to something else.
    for (int* fd : {&m_listen, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_host.clear();
}

int VideoSiteStandIn::requestCount(const std::string& path) const
{
    // Callers may be on another thread while serve counts. Looking up with find leaves the map as
    // it is: an unknown path gives 0 and adds no entry.
    std::lock_guard<std::mutex> lock(m_countLock);
    const auto found = m_counts.find(path);
    return found != m_counts.end() ? found->second : 0;
}

int32_t VideoSiteStandIn::run()
{
    while (!m_life.isStopRequested()) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // Waits without a time limit for a client or the wake byte. An interrupted wait goes round
        // again and checks the stop request on its way.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Tested before the listening socket, so a client that is already waiting doesn't delay
        // the stop.
        if (fds[1].revents != 0)
            break;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // The next client is accepted only after this one has been served and closed. The close
        // also ends the answer's connection, as its "Connection: close" header announces.
        serve(client);
        ::close(client);
    }
    return 0;
}

// Waits for and reads one piece of at most room bytes. The idle limit starts anew with each call,
// so a long upload may last as long as it keeps sending. False means silence, an error, a closed
// connection or a stop; true means got is at least 1.
bool VideoSiteStandIn::readSome(int client, char* buffer, size_t room, size_t& got)
{
    pollfd fds[2] = {{client, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(fds, 2, kStandInIdleMs) <= 0 || fds[1].revents != 0 || m_life.isStopRequested())
        return false;
    const ssize_t read = ::recv(client, buffer, room, 0);
    if (read <= 0)
        return false;
    got = static_cast<size_t>(read);
    return true;
}

bool VideoSiteStandIn::readRequest(int client, Request& request)
{
    std::string head;
    char buffer[4096];
    size_t end = std::string::npos;
    // The whole head is searched after each read, so a blank line split between two reads is still
    // found.
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        size_t got = 0;
        if (head.size() > kStandInHeaderBytes || !readSome(client, buffer, sizeof(buffer), got))
            return false;
        head.append(buffer, got);
    }
    // Whatever followed the blank line in the same read already belongs to the body and would be
    // lost if it were not kept here.
    request.early = head.substr(end + 4);
    // Keeps the last header's own line end, so the search in the loop below finds one for each
    // line. With "POST /a HTTP/1.1", "A: b" and the blank line, end is 22 and the head keeps 24
    // bytes.
    head.resize(end + 2);
    size_t line = head.find("\r\n");
    const std::string first = head.substr(0, line);
    const size_t space = first.find(' ');
    const size_t second = first.find(' ', space + 1);
    if (space == std::string::npos || second == std::string::npos)
        return false;
    request.method = first.substr(0, space);
    request.path = first.substr(space + 1, second - space - 1);
    // The query is cut off, so counting and routing see the bare path.
    request.path = request.path.substr(0, request.path.find('?'));
    // line stands at the end of the line just read, and two bytes further the next one starts.
    // Lines without a colon are skipped.
    for (size_t at = line + 2; at < head.size(); at = line + 2) {
        line = head.find("\r\n", at);
        const std::string header = head.substr(at, line - at);
        const size_t colon = header.find(':');
        if (colon != std::string::npos)
            request.headers[vsLowered(vsTrimmed(header.substr(0, colon)))] = vsTrimmed(header.substr(colon + 1));
    }
    const auto length = request.headers.find("content-length");
    if (length != request.headers.end()) {
        char* stop = nullptr;
        errno = 0;
        request.length = std::strtoull(length->second.c_str(), &stop, 10);
        // Refuses an empty value, trailing text such as "12x" and a number that overflows 64 bits.
        if (errno != 0 || stop == length->second.c_str() || *stop != '\0')
            return false;
    }
    // The body is read by its declared length alone, so a chunked one can't be followed. More
    // bytes than declared would make the later subtractions from length wrap.
    if (request.headers.count("transfer-encoding") != 0 || request.early.size() > request.length)
        return false;
    // A client that asks this may hold its body back until it gets the interim answer. 25 is that
    // answer's length in bytes.
    if (vsLowered(request.headers["expect"]) == "100-continue")
        (void)!::send(client, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);
    return true;
}

void VideoSiteStandIn::answer(int client, int status, const std::string& type, const std::string& body)
{
    const std::string text = "HTTP/1.1 " + std::to_string(status) + (status < 300 ? " OK" : " Refused") +
                             "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body;
    // send may take only part of the text, so the loop goes on from where it stopped. MSG_NOSIGNAL
    // makes a client that has gone an error return here instead of a signal that would end the
    // process.
    for (size_t sent = 0; sent < text.size();) {
        const ssize_t wrote = ::send(client, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0)
            return;
        sent += static_cast<size_t>(wrote);
    }
}

void VideoSiteStandIn::serve(int client)
{
    Request request;
    if (!readRequest(client, request))
        return;
    {
        // Counted once the headers are read and before any check, so refused methods and unknown
        // paths count too.
        std::lock_guard<std::mutex> lock(m_countLock);
        ++m_counts[request.path];
    }
    if (request.method != "POST") {
        answer(client, 405, "text/plain", "Only POST is served.\n");
        return;
    }
    // Branches off before the form limit and the loop below, since answerUpload streams its body
    // to a file.
    if (request.path == "/feeds/api/users/default/uploads") {
        answerUpload(client, request);
        return;
    }
    if (request.length > kStandInFormBytes) {
        answer(client, 413, "text/plain", "Too large.\n");
        return;
    }
    // An alias, not a copy: the rest of the form is appended to request.early, where the handlers
    // read it.
    std::string& body = request.early;
    char buffer[4096];
    while (body.size() < request.length) {
        size_t got = 0;
        if (!readSome(client, buffer, std::min<size_t>(sizeof(buffer), request.length - body.size()), got))
            return;
        body.append(buffer, got);
    }
    if (request.path == "/o/oauth2/device/code")
        answerDeviceCode(client, request);
    else if (request.path == "/o/oauth2/token")
        answerToken(client, request);
    else
        answer(client, 404, "text/plain", "Not found.\n");
}

std::string VideoSiteStandIn::newToken(const char* prefix)
{
    static const char kDigits[] = "0123456789abcdef";
    std::random_device random;
    std::string token = prefix;
    // Each digit carries 4 random bits, 128 in all.
    for (int i = 0; i < 32; ++i)
        token += kDigits[random() & 15];
    return token;
}

void VideoSiteStandIn::answerDeviceCode(int client, const Request& request)
{
    const ParamMap form = vsForm(request.early);
    const auto id = form.find("client_id");
    if (id == form.end() || id->second.empty()) {
        answer(client, 400, "application/json", "{\n" + vsMember("error", "invalid_client", true, true) + "}\n");
        return;
    }
    const std::string device = newToken("4/");
    // Keeps four digits: the serial 1 gives 1001, 8999 gives 9999 and 9000 gives 1000 again.
    // Uploads draw on the same serial, so the numbers can skip.
    const std::string user = "ZVRN-" + std::to_string(1000 + (++m_serial % 9000));
    m_deviceCodes[device] = user;
    // The lifetime is only told to the client: a code stays in the map until answerToken erases
    // it.
    answer(client, 200, "application/json",
           "{\n" + vsMember("device_code", device, true) + vsMember("user_code", user, true) +
               vsMember("verification_url", "http://" + m_host + "/device", true) +
               vsMember("expires_in", "1800", false) + vsMember("interval", "5", false, true) + "}\n");
}

// Any grant type other than "refresh_token" is treated as a device code exchange and yields both
// tokens. A refresh yields an access token alone and leaves the refresh token usable. The tokens
// live in memory, so one saved before the game was restarted gets invalid_grant.
void VideoSiteStandIn::answerToken(int client, const Request& request)
{
    ParamMap form = vsForm(request.early);
    const std::string refused = "{\n" + vsMember("error", "invalid_grant", true, true) + "}\n";
    std::string refresh;
    if (form["grant_type"] == "refresh_token") {
        if (m_refreshTokens.count(form["refresh_token"]) == 0) {
            answer(client, 400, "application/json", refused);
            return;
        }
    } else {
        // A device code is spent at its first exchange, confirmed or not.
        if (m_deviceCodes.erase(form["code"]) == 0) {
            answer(client, 400, "application/json", refused);
            return;
        }
        refresh = newToken("1/");
        m_refreshTokens[refresh] = true;
    }
    const std::string access = newToken("zv.");
    m_accessTokens[access] = true;
    // Without a new refresh token, expires_in is the final member and must go without its comma;
    // refresh.empty() decides both.
    answer(client, 200, "application/json",
           "{\n" + vsMember("access_token", access, true) + vsMember("token_type", "Bearer", true) +
               vsMember("expires_in", "3600", false, refresh.empty()) +
               (refresh.empty() ? std::string() : vsMember("refresh_token", refresh, true, true)) + "}\n");
}

void VideoSiteStandIn::answerUpload(int client, Request& request)
{
    const std::string authorization = request.headers["authorization"];
    // rfind from position 0 tests for a prefix; "Bearer " is 7 characters long, so the token
    // starts at 7.
    const bool authorized =
        authorization.rfind("Bearer ", 0) == 0 && m_accessTokens.count(authorization.substr(7)) != 0;
    const std::string type = request.headers["content-type"];
    // The boundary is taken up to the end of the header, so it has to be the last parameter.
    // Quotes around it are removed: they are not part of the delimiters in the body.
    const size_t at = type.find("boundary=");
    std::string boundary = at == std::string::npos ? std::string() : type.substr(at + 9);
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    if (!authorized || boundary.empty() || request.length > kStandInUploadBytes) {
        answer(client, authorized ? 400 : 401, "application/atom+xml",
               authorized ? "<errors><error><code>InvalidRequest</code></error></errors>"
                          : "<errors><error><code>TokenInvalid</code></error></errors>");
        return;
    }
    // The body goes to a file of its own while it arrives: a video is never held in memory.
    const std::filesystem::path incoming =
        std::filesystem::path(m_folder) / (".incoming-" + std::to_string(++m_serial));
    std::FILE* part = std::fopen(incoming.c_str(), "w+b");
    if (part == nullptr) {
        answer(client, 500, "text/plain", "Can't store.\n");
        return;
    }
    // Once complete turns false through a stall or a failed write, no position below is found, and
    // the cleanup branch removes the file.
    bool complete = std::fwrite(request.early.data(), 1, request.early.size(), part) == request.early.size();
    std::vector<char> buffer(64 * 1024);
    for (uint64_t stored = request.early.size(); complete && stored < request.length;) {
        size_t got = 0;
        complete =
            readSome(client, buffer.data(), size_t(std::min<uint64_t>(buffer.size(), request.length - stored)), got) &&
            std::fwrite(buffer.data(), 1, got, part) == got;
        stored += got;
    }
    // The parts: the entry after the first delimiter, the video after the second part's headers,
    // up to the closing delimiter at the end.
    std::string head(size_t(std::min<uint64_t>(request.length, kStandInPrefixBytes)), '\0');
    // For the boundary abc a part opens with "--abc" and a line end, and the body closes with a
    // line end and "--abc--", 9 bytes.
    const std::string delimiter = "--" + boundary + "\r\n";
    const std::string closing = "\r\n--" + boundary + "--";
    // Two bytes more than the closing delimiter, for a line end that may follow it; never longer
    // than the body, or the seek would land before its start.
    std::string tail(std::min<size_t>(closing.size() + 2, size_t(request.length)), '\0');
    // The seek is also needed because a stream open for both must be repositioned between writing
    // and reading.
    complete = complete && std::fseek(part, 0, SEEK_SET) == 0 &&
               std::fread(head.data(), 1, head.size(), part) == head.size() &&
               std::fseek(part, -long(tail.size()), SEEK_END) == 0 &&
               std::fread(tail.data(), 1, tail.size(), part) == tail.size();
    // The body has to begin with the first delimiter. Each search starts from the previous find,
    // so entry, second delimiter and video headers must come in this order within the prefix.
    const size_t entryStart = complete && head.rfind(delimiter, 0) == 0 ? head.find("\r\n\r\n") : std::string::npos;
    const size_t second =
        entryStart == std::string::npos ? std::string::npos : head.find("\r\n" + delimiter, entryStart);
    const size_t videoStart = second == std::string::npos ? std::string::npos : head.find("\r\n\r\n", second + 2);
    const size_t tailAt = tail.rfind(closing);
    // Counts from the closing delimiter to the end of the body: for the boundary abc 9 bytes, or
    // 11 with a line end after it.
    const uint64_t trailer = tailAt == std::string::npos ? 0 : tail.size() - tailAt;
    // The length test keeps the trailer from overlapping the headers, which vsCopyRange relies on.
    // An answer is sent only if the body arrived whole; otherwise the connection just closes.
    if (videoStart == std::string::npos || trailer == 0 || request.length < videoStart + 4 + trailer) {
        std::fclose(part);
        std::filesystem::remove(incoming);
        if (complete)
            answer(client, 400, "application/atom+xml", "<errors><error><code>InvalidRequest</code></error></errors>");
        return;
    }
    const std::string entry = head.substr(entryStart + 4, second - entryStart - 4);
    // The saved video takes the name the upload gave, made unique in the folder.
    const std::string name = vsSafeName(request.headers["slug"]);
    std::filesystem::path target = std::filesystem::path(m_folder) / name;
    // If "clip.webm" exists, "clip (2).webm" is tried next, then "clip (3).webm".
    for (int copy = 2; std::filesystem::exists(target) && copy < 1000; ++copy)
        target = std::filesystem::path(m_folder) /
                 (std::filesystem::path(name).stem().string() + " (" + std::to_string(copy) + ")" +
                  std::filesystem::path(name).extension().string());
    // The video is written under a temporary name and renamed when finished, so a half-copied file
    // never stands under the final one.
    const std::filesystem::path written = target.string() + ".part";
    std::FILE* video = std::fopen(written.c_str(), "wb");
    bool saved = video != nullptr && vsCopyRange(part, videoStart + 4, request.length - trailer, video);
    // Closing writes out what is still buffered, so a full disk may show only here.
    if (video != nullptr)
        saved = std::fclose(video) == 0 && saved;
    std::fclose(part);
    std::filesystem::remove(incoming);
    std::error_code error;
    if (saved)
        std::filesystem::rename(written, target, error);
    if (!saved || error) {
        std::filesystem::remove(written, error);
        answer(client, 500, "application/atom+xml", "<errors><error><code>StorageFailed</code></error></errors>");
        return;
    }
    std::ofstream(target.string() + ".xml", std::ios::binary) << entry;
    KZ_LOG_INFO("The video site's stand-in stored \"%s\"\n", target.c_str());
    // The uploader's classifyAnswer looks for "<entry" and "<media:player url=" in this text; both
    // must stay as they are written.
    answer(client, 201, "application/atom+xml",
           std::string("<?xml version='1.0' encoding='UTF-8'?><entry xmlns='") + kStandInAtomNamespace +
               "' xmlns:media='" + kStandInMediaNamespace + "'><id>" + escapeXml(target.filename().string()) +
               "</id><media:group><media:player url='" + escapeXml(vsFileAddress(target.string())) +
               "'/></media:group></entry>");
}

} // namespace SnsGraph
