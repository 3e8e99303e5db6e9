/*
 * Answers questions about the graphics card from the kernel's device files, and about modes,
 * desktop size and monitors from the X server. Card queries walk the numbered card folders and
 * take the first one that gives usable values. Display queries each open their own short-lived X
 * connection, so no X state is kept between calls. Only getDesktopSize falls back to the size
 * stored in the object, which systemDisplayInfo may set from the environment; the other display
 * queries fail without a display.
 */
#include "platform/display/displayInfo.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <utility>

namespace platform::display {

namespace {

// Reads at most 64 bytes, enough for the one-line values wanted here. A short read is normal, so
// gcount sets the length, and an empty file succeeds with empty text.
bool readSmallFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    char buffer[64];
    in.read(buffer, sizeof(buffer));
    text.assign(buffer, static_cast<size_t>(in.gcount()));
    return true;
}

// The card number of a name "card<digits>"; -1 for anything else.
long cardNumber(const char* name)
{
    if (std::char_traits<char>::compare(name, "card", 4) != 0 || name[4] == 0)
        return -1;
    long number = 0;
    for (const char* c = name + 4; *c != 0; ++c) {
        // The size test comes before the multiplication, so the number stays near ten million at
        // most and can't overflow. A connector name such as "card0-DP-1" fails here at the dash.
        if (*c < '0' || *c > '9' || number > 1000000)
            return -1;
        number = number * 10 + (*c - '0');
    }
    return number;
}

// An open X display for the length of a query; none without an X server.
class XConnection {
public:
    XConnection()
    {
        const char* name = std::getenv("DISPLAY");
        if (name != nullptr && *name != 0)
            m_display = XOpenDisplay(nullptr);
    }
    ~XConnection()
    {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    // A copy would close the same display a second time in its destructor.
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* get() const { return m_display; }

private:
    Display* m_display = nullptr;
};

// Modes of the primary output (else the first connected one).
bool listRandrModes(Display* display, std::vector<Mode>& modes)
{
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase))
        return false;
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources == nullptr)
        return false;
    RROutput chosen = XRRGetOutputPrimary(display, root);
    XRROutputInfo* output = chosen != 0 ? XRRGetOutputInfo(display, resources, chosen) : nullptr;
    // The primary output may be unset or unplugged. Its info is then freed, and the first
    // connected output that has modes takes its place.
    if (output == nullptr || output->connection != RR_Connected) {
        if (output != nullptr)
            XRRFreeOutputInfo(output);
        output = nullptr;
        for (int i = 0; i < resources->noutput && output == nullptr; ++i) {
            // Each candidate is either kept as output, which ends the loop, or freed at once, so
            // one info at most is left to free below.
            XRROutputInfo* candidate = XRRGetOutputInfo(display, resources, resources->outputs[i]);
            if (candidate != nullptr && candidate->connection == RR_Connected && candidate->nmode > 0)
                output = candidate;
            else if (candidate != nullptr)
                XRRFreeOutputInfo(candidate);
        }
    }
    if (output == nullptr) {
        XRRFreeScreenResources(resources);
        return false;
    }
    for (int i = 0; i < output->nmode; ++i) {
        // An output lists only mode ids; sizes and timings are in the screen resources, so each id
        // is looked up there.
        for (int k = 0; k < resources->nmode; ++k) {
            const XRRModeInfo& info = resources->modes[k];
            if (info.id != output->modes[i])
                continue;
            Mode mode;
            mode.width = info.width;
            mode.height = info.height;
            // Refresh is the dot clock over the total pixels, blanking included. A clock of
            // 148500000 with totals 2200 x 1125 gives 60000, read as 60000 / 1000. A zero total
            // gives 0 instead of a division by zero.
            const double pixelsPerFrame = static_cast<double>(info.hTotal) * info.vTotal;
            // Millihertz keep the fraction the integer rate drops (59.94 Hz is 59940 / 1000).
            mode.refreshNumerator =
                pixelsPerFrame > 0 ? static_cast<uint32_t>(info.dotClock * 1000.0 / pixelsPerFrame + 0.5) : 0;
            mode.refreshDenominator = 1000;
            modes.push_back(mode);
        }
    }
    XRRFreeOutputInfo(output);
    XRRFreeScreenResources(resources);
    std::sort(modes.begin(), modes.end(), [](const Mode& a, const Mode& b) {
        if (a.width != b.width)
            return a.width < b.width;
        if (a.height != b.height)
            return a.height < b.height;
        return a.refreshNumerator < b.refreshNumerator;
    });
    return true;
}

} // namespace

// Turns "0x10de\n" into 4318: the newline is trimmed, then each hex digit is added after
// multiplying by 16. The id is written only on success.
bool parsePciId(const std::string& text, uint32_t& id)
{
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' ' || trimmed.back() == '\r'))
        trimmed.pop_back();
    // Ten characters are the prefix and eight hex digits, the most that fit in 32 bits, so the
    // loop below can't overflow.
    if (trimmed.size() < 3 || trimmed.size() > 10 || trimmed[0] != '0' || (trimmed[1] != 'x' && trimmed[1] != 'X'))
        return false;
    uint32_t value = 0;
    for (size_t i = 2; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        value = value * 16 + digit;
    }
    id = value;
    return true;
}

DisplayInfo::DisplayInfo(std::string drmRoot) : m_drmRoot(std::move(drmRoot)) {}

std::vector<std::string> DisplayInfo::listCards() const
{
    std::vector<std::pair<long, std::string>> cards;
    if (DIR* folder = opendir(m_drmRoot.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const long number = cardNumber(entry->d_name);
            if (number >= 0)
                cards.emplace_back(number, entry->d_name);
        }
        closedir(folder);
    }
    // Sorting by number first puts card2 before card10, which plain name order would reverse. A
    // folder that can't be opened leaves the list empty.
    std::sort(cards.begin(), cards.end());
    std::vector<std::string> names;
    for (auto& card : cards)
        names.push_back(m_drmRoot + "/" + card.second);
    return names;
}

int DisplayInfo::queryGpuCount()
{
    return 1;
}

bool DisplayInfo::readAdapterIds(uint32_t& vendorId, uint32_t& deviceId)
{
    for (const std::string& card : listCards()) {
        std::string vendorText;
        std::string deviceText;
        uint32_t vendor = 0;
        uint32_t device = 0;
        // Both ids must come from the same card. They are parsed into locals, so a card with only
        // one readable id changes nothing for the caller.
        if (readSmallFile(card + "/device/vendor", vendorText) && parsePciId(vendorText, vendor) &&
            readSmallFile(card + "/device/device", deviceText) && parsePciId(deviceText, device)) {
            vendorId = vendor;
            deviceId = device;
            return true;
        }
    }
    return false;
}

int DisplayInfo::queryFeatureLevel()
{
    return kFeatureLevel11_0;
}

bool DisplayInfo::readDedicatedVideoMemory(uint64_t& bytes)
{
    for (const std::string& card : listCards()) {
        std::string text;
        if (!readSmallFile(card + "/device/mem_info_vram_total", text))
            continue;
        char* end = nullptr;
        // strtoull reports overflow only through errno and doesn't clear it, so an old error would
        // otherwise look like a failed parse.
        errno = 0;
        const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
        // An end pointer still at the start means no digits were read. Such a card, or one that
        // reports 0, is passed over for the next.
        if (errno == 0 && end != text.c_str() && value > 0) {
            bytes = value;
            return true;
        }
    }
    return false;
}

ModeList DisplayInfo::listModes(std::vector<Mode>& modes)
{
    // Cleared before connecting, so a caller never sees old modes after a failure.
    // NotCurrentlyAvailable also covers a server without RandR or without a usable output.
    modes.clear();
    XConnection connection;
    if (connection.get() == nullptr || !listRandrModes(connection.get(), modes))
        return ModeList::NotCurrentlyAvailable;
    return ModeList::Listed;
}

bool DisplayInfo::getDesktopSize(uint32_t& width, uint32_t& height)
{
    XConnection connection;
    if (Display* display = connection.get()) {
        const int screen = DefaultScreen(display);
        width = static_cast<uint32_t>(DisplayWidth(display, screen));
        height = static_cast<uint32_t>(DisplayHeight(display, screen));
        return width > 0 && height > 0;
    }
    if (m_desktopWidth == 0 || m_desktopHeight == 0)
        return false;
    width = m_desktopWidth;
    height = m_desktopHeight;
    return true;
}

bool DisplayInfo::readCurrentMode(Mode& mode)
{
    XConnection connection;
    Display* display = connection.get();
    if (display == nullptr)
        return false;
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    if (width <= 0 || height <= 0)
        return false;
    // The screen size carries no refresh rate, so both refresh fields stay 0.
    mode = Mode{static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0, 0};
    return true;
}

bool DisplayInfo::countMonitors(uint32_t& count)
{
    XConnection connection;
    Display* display = connection.get();
    if (display == nullptr)
        return false;
    int eventBase = 0;
    int errorBase = 0;
    // Stays 0 when the extension is absent or the list can't be had, which leads to the screen
    // count below. True in the call asks for active monitors only.
    int monitors = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        if (XRRMonitorInfo* list = XRRGetMonitors(display, DefaultRootWindow(display), True, &monitors))
            XRRFreeMonitors(list);
    }
    // A server without the monitor list shows its screens.
    if (monitors <= 0)
        monitors = ScreenCount(display);
    count = static_cast<uint32_t>(monitors);
    return true;
}

void DisplayInfo::setDesktopSize(uint32_t width, uint32_t height)
{
    m_desktopWidth = width;
    m_desktopHeight = height;
}

// Reads "1280x720" in one pass: digits fill part 0, the x moves to part 1, and the terminator ends
// the loop. Clearing digits at the x makes "1280x" fail, as the second side then has none.
bool parseSize(const char* text, uint32_t& width, uint32_t& height)
{
    if (text == nullptr)
        return false;
    uint64_t parts[2] = {0, 0};
    int part = 0;
    bool digits = false;
    for (const char* c = text;; ++c) {
        if (*c >= '0' && *c <= '9') {
            parts[part] = parts[part] * 10 + uint64_t(*c - '0');
            // Checked after each digit, so a long run of digits is refused before the 64-bit value
            // could overflow.
            if (parts[part] > 16384)
                return false;
            digits = true;
        } else if ((*c == 'x' || *c == 'X') && part == 0 && digits) {
            part = 1;
            digits = false;
        } else if (*c == 0 && part == 1 && digits) {
            break;
        } else {
            return false;
        }
    }
    // Zero passes the digit checks, so "0x720" is turned down here.
    if (parts[0] == 0 || parts[1] == 0)
        return false;
    width = uint32_t(parts[0]);
    height = uint32_t(parts[1]);
    return true;
}

DisplayInfo& systemDisplayInfo()
{
    // Built once, on first use, so later changes to the variable have no effect. When it is unset
    // or malformed, parseSize returns false and the default 1280 x 720 stays.
    static DisplayInfo info = [] {
        DisplayInfo made;
        uint32_t width = 0, height = 0;
        if (parseSize(std::getenv("ZORVAN_HEADLESS_SIZE"), width, height))
            made.setDesktopSize(width, height);
        return made;
    }();
    return info;
}

} // namespace platform::display
