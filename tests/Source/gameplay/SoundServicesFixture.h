#pragma once

// The services a track's sound objects meet, set up before the track reads its audio collection:
// a scratch folder holding the collection as the file manager's working directory, the scripted
// sound service, and a library that knows the two sound-object types.

#include "Source/gameplay/managers/tAudioCollection.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoundDoubles.h"

#include <memory>
#include <string>

namespace soundtest {

// Two categories with paths and one without; the wind's parameters mix reserved and user ones.
inline const char* const kCollection = R"xml(<audiocollection path="Z">
  <category id="1" name="CAT_LOOPS" path="Loops">
    <sound id="0x9BDA0FCE" name="WIND" path="Wind" loop="1" keyOff="1">
      <parameter name="SC_PARAM_(DISTANCE)" value="distance" rangemin="0" rangemax="20"/>
      <parameter name="PARAM_A" value="a" rangemin="0" rangemax="5" defaultValue="2"/>
      <parameter name="SC_PARAM_PARAM00" value="p00"/>
      <parameter name="PARAM_B" value="b" rangemin="-1" rangemax="1"/>
    </sound>
    <sound id="0xC86FAE55" name="RENAMED" path="Renamed" loop="1">
      <parameter name="P1" value="p1"/><parameter name="P2" value="p2"/>
    </sound>
  </category>
  <category id="2" name="CAT_SHOTS" path="Shots">
    <sound id="0xA47B2392" name="SPLASH" path="Splash" loop="0"/>
    <sound id="0x217861B6" name="SINGLE" path="Single" loop="0"><parameter name="P" value="p"/></sound>
    <sound id="0x33" name="THREE" path="Three" loop="0">
      <parameter name="Q1" value="q1"/><parameter name="SC_PARAM_FUNCTION" value="f"/><parameter name="Q2" value="q2"/>
    </sound>
  </category>
  <category id="3" name="NO_PATH"><sound id="0x44" loop="1"/></category>
</audiocollection>
)xml";

// The services the sound objects meet, set up before the track reads its collection: a folder
// holding the collection as the file manager's working directory, the scripted sound service,
// and a library that knows the two sound-object types (for the old files' type changes).
class SoundServices {
public:
    explicit SoundServices(const std::string& collection)
    {
        if (!collection.empty())
            m_scratch.write(AudioCollection::kFileName, collection);
        m_savedFiles = kz::file::g_fileManager;
        m_files.reset(kz::file::createFileManager());
        kz::file::g_fileManager = m_files.get();
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
        for (const char* event : {"Z/Loops/Wind", "Z/Loops/Renamed", "Z/Shots/Splash", "Z/Shots/Single", "Z/Shots/Three"})
            m_sound.addEvent(event);
        for (size_t i = 0; i < 2; ++i) {
            m_types[i].m_id = i == 0 ? librarytypes::kLoopingSound : librarytypes::kOneShotSound;
            m_library.registerEntry(&m_types[i]);
        }
    }
    ~SoundServices() { kz::file::g_fileManager = m_savedFiles; }

protected:
    zvtest::ScratchFolder m_scratch{"sound-objects"};
    kz::file::FileManager* m_savedFiles = nullptr;
    std::unique_ptr<kz::file::FileManager> m_files;
    zvtest::ScriptedSoundSystem m_sound;
    kz::graphics::engine::ObjectCollection m_library;
    TrackObjectData::Entry m_types[2];
};

} // namespace soundtest
