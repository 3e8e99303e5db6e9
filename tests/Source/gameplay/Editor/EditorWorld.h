#pragma once

// The editor over a headless track with a game camera, reading its world files (camera presets,
// environment presets, area volumes) from a scratch folder through the file manager.

#include "Source/gameplay/camera/tGameCameraController.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/Source/gameplay/Editor/ObjectGroupTrack.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <memory>
#include <string>
#include <vector>

namespace zvtest {

class EditorWorld : public ObjectGroupTrack {
protected:
    void SetUp() override
    {
        ObjectGroupTrack::SetUp();
        m_game->game->m_pCameraController = &m_gameCamera;
        m_savedFiles = kz::file::g_fileManager;
        if (m_savedFiles == nullptr)
            m_ownFiles.reset(kz::file::createFileManager());
        m_savedDirectory = kz::file::g_fileManager->getWorkingDirectory();
        kz::file::g_fileManager->setWorkingDirectory(kz::String(m_folder.path().c_str()));
    }
    void TearDown() override
    {
        kz::file::g_fileManager->setWorkingDirectory(m_savedDirectory);
        m_ownFiles.reset();
        m_game->game->m_pCameraController = nullptr;
        ObjectGroupTrack::TearDown();
        for (kz::BaseObject* root : m_edgeRoots)
            root->release();
    }

    void write(const std::string& name, const std::string& text) { m_folder.write(name, text); }
    kz::graphics::engine::Camera& camera() { return *m_editor->getCamera(); }

    // A static box under a root of the name (an edge of the world, "world_limit_hard" or
    // "world_limit_soft"), in the physics world; the track's probe is made on first use.
    void edgeBox(const char* rootName, const Vec3& centre, const Vec3& half)
    {
        if (!m_probeMade) {
            TrackTestAccess::createProbe(*m_track);
            m_probeMade = true;
        }
        auto* root = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        root->setName(kz::HashKey(rootName));
        m_edgeRoots.push_back(root);
        kz::BulletObject* body = physicstest::makeBox(centre, false, half);
        root->addChild(body);
        body->release();
        root->updateTransformMatrix();
        ASSERT_TRUE(body->createBody());
        body->addToWorld();
    }

    ScratchFolder m_folder{"editor-world"};
    GameCameraController m_gameCamera;

private:
    kz::file::FileManager* m_savedFiles = nullptr;
    std::unique_ptr<kz::file::FileManager> m_ownFiles;
    kz::String m_savedDirectory;
    std::vector<kz::BaseObject*> m_edgeRoots;
    bool m_probeMade = false;
};

} // namespace zvtest
