#include "kz/localization/kzLocalizedFormat.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/localization/kzLocalizator.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

namespace kz::localization {
namespace {

constexpr int kMaxField = 64;

// One conversion as the checker read it; spec is handed to the C formatter (a text conversion
// is written here instead, with its width, precision and left flag).
struct Conversion {
    char spec[16];
    char type;
    int width;
    int precision;
    bool hasPrecision;
    bool left;
};

bool isFlag(char c)
{
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}

// Digits of a width or precision, at most kMaxField; false for a larger number.
bool readField(const char*& p, int& value)
{
    value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > kMaxField)
            return false;
        ++p;
    }
    return true;
}

// Reads the conversion after a '%' (p points behind it) and builds its spec with the length that
// the argument needs. False for anything the checker does not accept.
bool readConversion(const char*& p, Conversion& conversion)
{
    bool flags[5] = {};
    static const char kFlags[] = "-+ #0";
    for (; isFlag(*p); ++p)
        flags[std::strchr(kFlags, *p) - kFlags] = true;
    int width = 0;
    if (!readField(p, width))
        return false;
    bool hasPrecision = false;
    int precision = 0;
    if (*p == '.') {
        ++p;
        hasPrecision = true;
        if (!readField(p, precision))
            return false;
    }
    bool modified = false;
    if (*p == 'h' || *p == 'l') {
        modified = true;
        const char modifier = *p++;
        if (*p == modifier)
            ++p;
    }
    const char type = *p;
    const bool integer = type == 'd' || type == 'i' || type == 'u' || type == 'x';
    const bool floating = type != 0 && std::strchr("fFeEgG", type) != nullptr;
    const bool text = type == 's';
    if (!integer && !floating && !text)
        return false;
    // '#' is undefined for decimal integers; a text takes no length and no flag but '-'.
    if (flags[3] && type != 'x' && integer)
        return false;
    if (text && (modified || flags[1] || flags[2] || flags[3] || flags[4]))
        return false;
    ++p;
    conversion.width = width;
    conversion.precision = precision;
    conversion.hasPrecision = hasPrecision;
    conversion.left = flags[0];

    char* out = conversion.spec;
    *out++ = '%';
    for (int i = 0; i < 5; ++i)
        if (flags[i])
            *out++ = kFlags[i];
    if (width > 0)
        out += std::snprintf(out, 3, "%d", width);
    if (hasPrecision) {
        *out++ = '.';
        out += std::snprintf(out, 3, "%d", precision);
    }
    if (integer) {
        *out++ = 'l';
        *out++ = 'l';
    }
    *out++ = type;
    *out = 0;
    conversion.type = type;
    return true;
}

// Appends one argument through its conversion. Widths and precisions of at most 64 keep every
// piece well within the buffer (a double in %f has at most 309 digits before the point).
void appendArgument(std::string& out, const Conversion& conversion, const FormatArgument& arg)
{
    if (conversion.type == 's') {
        // At most the precision's bytes, padded with spaces to the width.
        const char* text = arg.getText();
        size_t length = std::strlen(text);
        if (conversion.hasPrecision && length > static_cast<size_t>(conversion.precision))
            length = static_cast<size_t>(conversion.precision);
        const size_t padding =
            static_cast<size_t>(conversion.width) > length ? static_cast<size_t>(conversion.width) - length : 0;
        if (!conversion.left)
            out.append(padding, ' ');
        out.append(text, length);
        if (conversion.left)
            out.append(padding, ' ');
        return;
    }
    char piece[512];
    int length = 0;
    switch (conversion.type) {
    case 'd':
    case 'i':
        // An unsigned value beyond the signed range still shows as itself.
        if (arg.getKind() == FormatArgument::KindUnsigned && arg.getUnsigned() > 0x7FFFFFFFFFFFFFFFull) {
            char spec[16];
            std::strcpy(spec, conversion.spec);
            spec[std::strlen(spec) - 1] = 'u';
            length = std::snprintf(piece, sizeof piece, spec, static_cast<unsigned long long>(arg.getUnsigned()));
        } else {
            length = std::snprintf(piece, sizeof piece, conversion.spec, static_cast<long long>(arg.getSigned()));
        }
        break;
    case 'u':
    case 'x':
        length =
            std::snprintf(piece, sizeof piece, conversion.spec, static_cast<unsigned long long>(arg.getUnsigned()));
        break;
    default:
        length = std::snprintf(piece, sizeof piece, conversion.spec, arg.getDouble());
        break;
    }
    if (length > 0)
        out.append(piece, static_cast<size_t>(length) < sizeof piece ? static_cast<size_t>(length) : sizeof piece - 1);
}

// Texts already reported as not fitting, by id and text, so that a text used every frame is
// reported once. The menu and logic threads format at the same time.
class RefusedTexts {
public:
    // True the first time the pair is seen.
    bool firstTime(const char* id, const char* text)
    {
        const uint64_t key = static_cast<uint64_t>(hashString(id)) << 32 | hashString(text);
        std::lock_guard<std::mutex> lock(m_lock);
        return m_seen.insert(key).second;
    }

private:
    std::mutex m_lock;
    std::unordered_set<uint64_t> m_seen;
};

RefusedTexts& refusedTexts()
{
    static RefusedTexts s_refused;
    return s_refused;
}

} // namespace

bool formatChecked(String& out, const char* text, const FormatArgument* args, size_t count)
{
    if (text == nullptr)
        return false;
    std::string result;
    size_t used = 0;
    for (const char* p = text; *p != 0;) {
        const char* percent = std::strchr(p, '%');
        if (percent == nullptr) {
            result.append(p);
            break;
        }
        result.append(p, static_cast<size_t>(percent - p));
        p = percent + 1;
        if (*p == '%') {
            result += '%';
            ++p;
            continue;
        }
        Conversion conversion{};
        if (!readConversion(p, conversion) || used == count)
            return false;
        const FormatArgument& arg = args[used++];
        const bool wantsInteger = std::strchr("diux", conversion.type) != nullptr;
        const bool wantsText = conversion.type == 's';
        if (wantsInteger != arg.isInteger() || wantsText != arg.isText())
            return false;
        appendArgument(result, conversion, arg);
    }
    if (used != count)
        return false;
    out.assign(result.c_str());
    return true;
}

String formatLocalized(Localizator* localizator, const char* id, const char* builtIn,
                       std::initializer_list<FormatArgument> args)
{
    String out;
    if (localizator != nullptr) {
        const String& text = localizator->getString(id);
        if (isMissingText(id, text)) {
            if (refusedTexts().firstTime(id, ""))
                KZ_LOG_WARNING("Text of '%s' is missing; the built-in '%s' is used instead\n", id, builtIn);
        } else if (formatChecked(out, text.getData(), args.begin(), args.size())) {
            return out;
        } else if (refusedTexts().firstTime(id, text.getData())) {
            KZ_LOG_WARNING("Text of '%s' does not fit its %d values: '%s'; the built-in '%s' is used instead\n", id,
                           static_cast<int>(args.size()), text.getData(), builtIn);
        }
    }
    if (!formatChecked(out, builtIn, args.begin(), args.size()))
        KZ_LOG_ERROR("Built-in text '%s' of '%s' does not fit its values\n", builtIn, id);
    return out;
}

bool isMissingText(const char* id, const StringBase& text)
{
    const size_t prefix = std::strlen(kMissingTextPrefix);
    if (text.getLength() < prefix || std::strncmp(text.getData(), kMissingTextPrefix, prefix) != 0)
        return false;
    if (text.getLength() == prefix)
        return true;
    const size_t idLength = std::strlen(id != nullptr ? id : "");
    return text.getLength() == prefix + idLength + 2 && text.getData()[prefix] == '[' &&
           std::strncmp(text.getData() + prefix + 1, id != nullptr ? id : "", idLength) == 0 &&
           text.getData()[prefix + idLength + 1] == ']';
}

String shownText(Localizator* localizator, const char* id)
{
    if (localizator == nullptr)
        return String();
    if (id == nullptr)
        id = "";
    const String& text = localizator->getString(id);
    if (!isMissingText(id, text))
        return text;
    if (refusedTexts().firstTime(id, ""))
        KZ_LOG_WARNING("Text of '%s' is missing\n", id);
    const String& fallback = localizator->getString(kFallbackTextId);
    return isMissingText(kFallbackTextId, fallback) ? String() : fallback;
}

String countedText(Localizator* localizator, const char* id, const char* placeholder, int64_t count)
{
    if (localizator == nullptr)
        return String();
    std::string form(id != nullptr ? id : "");
    const char* suffix = count == 0 ? "_NONE" : count == 1 ? "_ONE" : nullptr;
    if (suffix != nullptr && !isMissingText((form + suffix).c_str(), localizator->getString((form + suffix).c_str())))
        form += suffix;
    String text = shownText(localizator, form.c_str());
    text.replace(placeholder, std::to_string(count).c_str());
    return text;
}

} // namespace kz::localization
