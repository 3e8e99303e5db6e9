// Station URLs on arbitrary text: every accessor answers on whatever the text parses to, and the
// text formatted from a valid URL's fields parses back to the same fields.

#include "ViroriDeze/Bridge/ealmem.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"
#include "platform/net/netInterfaces.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Formats the URL's binary form afresh.
std::string Formatted(Vexmar::StationURL& url)
{
    url.SetURLType(url.GetURLType());
    return url.GetText().CStr();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Host names answer from a table: no name server is asked.
    static platform::net::NetFixture s_fixture;
    static const bool started = [] {
        Vexmar::EalMemInit(Vexmar::EAL_MEM_VERSION);
        s_fixture.hosts.push_back({"peer", 0x0A000002});
        platform::net::setNetFixture(&s_fixture);
        return true;
    }();
    (void)started;
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));

    Vexmar::StationURL url(text.c_str());
    const bool bValid = url.IsValid();
    const Vexmar::StationURL::URLType eType = url.GetURLType();
    const Vexmar::String address = url.GetAddress();
    const std::uint16_t port = url.GetPort();
    const std::string first = bValid ? Formatted(url) : std::string();
    Vexmar::StationURL copy(url);
    (void)copy.GetStringParameter("sid");
    (void)copy.GetStringParameter("sid", true);
    (void)copy.GetStreamID();
    (void)copy.GetStreamType();
    (void)copy.GetPID();
    (void)copy.GetCID();
    (void)copy.GetType();
    copy.SetGVCID(0);
    copy.SetIntParameter("PID", 5);
    copy.SetStringParameter("x", "y", true);
    copy.Trace(1);
    (void)copy.GetText();
    (void)copy.GetSocketAddress();
    if (!bValid || !url.IsValid())
        return 0;

    Vexmar::StationURL again(first.c_str());
    if (!again.IsValid() || again.GetURLType() != eType || again.GetPort() != port ||
        std::strcmp(again.GetAddress().CStr(), address.CStr()) != 0 || Formatted(again) != first)
        std::abort();
    return 0;
}
