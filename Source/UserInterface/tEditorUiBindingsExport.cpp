// The editor's export of the edited track's time of day and weather to "environmentSetting.xml":
// two preset-like elements with placeholder ids and names, every value a decimal integer.
#include "Source/UserInterface/tEditorUiBindings.h"

#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/file/kzFileManager.h"
#include "platform/os/osFile.h"

namespace editor_ui_export {

constexpr const char* kExportFileName = "environmentSetting.xml";

void addNumber(kz::XMLNode& element, const char* name, int value)
{
    element.addAttribute(new kz::XMLAttribute(kz::String(name), kz::String(value)), true);
}

void addText(kz::XMLNode& element, const char* name, const char* text)
{
    element.addAttribute(new kz::XMLAttribute(name, text), true);
}

// Spreads a colour over three attributes by adding R, G or B to the prefix. The prefix "fog" with
// the bytes 255, 128, 0 gives fogR="255", fogG="128" and fogB="0". The joined string is a
// temporary that lives until addNumber returns, so its getData() pointer is valid for the call.
void addColor(kz::XMLNode& element, const char* prefix, const uint8_t* rgb)
{
    const char* const suffixes[3] = {"R", "G", "B"};
    for (int i = 0; i < 3; ++i)
        addNumber(element, (kz::String(prefix) + suffixes[i]).getData(), rgb[i]);
}

// Builds the time element and hands the raw node to the caller, which must place it in a tree.
// Longitude is not among its attributes.
kz::XMLNode* timeElement(const TrackSettings& settings)
{
    auto* time = new kz::XMLNode("time");
    addText(*time, "id", "xxx");
    addText(*time, "name", "xx:xx");
    // Written as 1 for day and 0 for night, the sense of the stored flag. The menus' day and night
    // list uses the opposite numbers.
    addNumber(*time, "time", settings.isDay() != 0 ? 1 : 0);
    addNumber(*time, "angle", settings.getSunAngle());
    addNumber(*time, "sunSize", settings.getSunSize());
    addColor(*time, "sunColor", settings.getSunColor());
    addNumber(*time, "sunIntensity", settings.getSunIntensity());
    // From here several attribute names differ from those of the settings: "dir" carries the sun
    // light colour, "ambBottom" the ambient colour and "ambTop" the ambient sky colour.
    addColor(*time, "dir", settings.getSunLightColor());
    addColor(*time, "ambBottom", settings.getAmbientColor());
    addColor(*time, "ambTop", settings.getAmbientSkyColor());
    addColor(*time, "horizon", settings.getSkyHorizonColor());
    addColor(*time, "mid", settings.getSkyMidColor());
    addColor(*time, "zenith", settings.getSkyZenithColor());
    addColor(*time, "ground", settings.getSkyGroundColor());
    addNumber(*time, "horizonRamp", settings.getSkyHorizonRamp());
    addNumber(*time, "horizonLevel", settings.getSkyHorizonLevel());
    addNumber(*time, "horizonHeight", settings.getSkyHorizonHeight());
    addNumber(*time, "starBrightness", settings.getStarBrightness());
    return time;
}

// The weather counterpart of timeElement, with the same handover of the node. It writes fog, wind
// and cloud values; the view distances and the water values of the custom weather page are not
// included.
kz::XMLNode* weatherElement(const TrackSettings& settings)
{
    auto* weather = new kz::XMLNode("weathercondition");
    addText(*weather, "id", "xxx");
    addText(*weather, "name", "Foobar");
    addColor(*weather, "fog", settings.getFogColor());
    addNumber(*weather, "fogFarDensity", settings.getFogFarDensity());
    addNumber(*weather, "fogSkyDensity", settings.getFogSkyDensity());
    addNumber(*weather, "fogExp", settings.getFogExp());
    addNumber(*weather, "fogStartDistance", settings.getFogStartDistance());
    addNumber(*weather, "windDirection", settings.getWindDirection());
    addNumber(*weather, "windMagnitude", settings.getWindMagnitude());
    addNumber(*weather, "lowCloudSize", settings.getLowCloudSize());
    addNumber(*weather, "highCloudSize", settings.getHighCloudSize());
    addNumber(*weather, "cloudAlpha", settings.getCloudAlpha());
    addNumber(*weather, "cloudShadowAlpha", settings.getCloudShadowAlpha());
    addNumber(*weather, "cloudBrightness", settings.getCloudBrightness());
    return weather;
}

// The file's place: under the file manager's working folder, or the current one without it.
kz::String exportPath()
{
    kz::String folder;
    if (kz::file::g_fileManager != nullptr)
        folder = kz::file::g_fileManager->getWorkingDirectory();
    // Covers both a missing file manager and an empty working folder. Without this test the append
    // below would produce "/environmentSetting.xml", a path at the root instead of a relative one.
    if (folder.isEmpty())
        return kz::String(kExportFileName);
    folder.append('/');
    folder.append(kExportFileName);
    return folder;
}

} // namespace editor_ui_export

// Builds the whole document in memory before the disk is touched, so an error while producing the
// text cannot affect an existing file. Returns true only once the file has been replaced.
bool writeEnvironmentSettings(const TrackSettings& settings, const kz::String& path)
{
    namespace ex = editor_ui_export;
    auto* environment = new kz::XMLNode("environment");
    environment->addChild(ex::timeElement(settings), true);
    environment->addChild(ex::weatherElement(settings), true);
    kz::XMLDocument document;
    document.setVersion("1.0");
    document.setEncoding("UTF-8");
    document.adoptRoot(environment);
    kz::MemoryStream bytes;
    // save reports success as 0, so any other result means the text in the stream is not to be
    // used.
    if (document.save(&bytes, true, true) != 0) {
        KZ_LOG_ERROR("Cannot write the environment settings; %s kept\n", path.getData());
        return false;
    }
    // The writer ends its text with a terminator, which is no part of an XML file.
    size_t size = static_cast<size_t>(bytes.getSize());
    const unsigned char* text = bytes.getData();
    // Drops trailing zero bytes: a buffer of 'a', 'b', 0 is written with size 2. The size test
    // must come first, because size is unsigned and text[size - 1] may not be read for an empty
    // buffer.
    while (size > 0 && text[size - 1] == 0)
        --size;
    // One replacement: a failed write leaves the earlier file whole.
    if (!platform::os::replaceFile(path.getData(), text, size)) {
        KZ_LOG_ERROR("Cannot save the environment settings to %s; the earlier file is kept\n", path.getData());
        return false;
    }
    return true;
}

// Takes nothing from the menus and does nothing without a track. The result of the write is not
// passed on; writeEnvironmentSettings has already logged a failure.
void saveEnvironmentSettings(const MenuCallArguments&)
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track != nullptr)
        writeEnvironmentSettings(track->getSettings(), editor_ui_export::exportPath());
}
