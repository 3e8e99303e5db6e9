#pragma once

namespace kz::file {
class FileManager;
}

namespace kz::VideoDecoder {

// A movie the menus show: decoded off the main thread into rotating sets of plane textures, its
// audio played through the sound service. The menu host keeps the owner (the clip that shows it),
// calls update every frame and uploadFrame each time it draws the clip.
class Video {
public:
    Video() = default;
    virtual ~Video() = default;
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;

    virtual void play() = 0;
    // The audio stream keeps running.
    virtual void pause() = 0;
    // Back to the first frame.
    virtual void rewind() = 0;
    // The main side's tick; the step is not used (elapsed time comes from the clock).
    virtual void update(float step) = 0;
    // Copies the current picture into the next texture set, which becomes the one to draw.
    virtual void uploadFrame() = 0;

    void* getOwner() const { return m_owner; }
    void setOwner(void* owner) { m_owner = owner; }

private:
    void* m_owner = nullptr;
};

// Opens the movie file through the file manager (the registered one when none is given): an Ogg
// movie gives a playing-ready (paused) video; a missing file, other content or broken headers give
// null with nothing left open.
Video* createVideo(const char* fileName, file::FileManager* fileManager = nullptr);

} // namespace kz::VideoDecoder
