#include "kz/gameswf/kzMenuKitServices.h"

#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzThread.h"
#include "kz/swf/host_services.h"

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace kz {

namespace {

bool menuFileExists(const char* name)
{
    file::FileManager* files = file::g_fileManager;
    return files != nullptr && name != nullptr && files->fileExists(String(name), false);
}

// The texture of that name with a reference for the kit; with `wait` its data is there on return.
void* menuTexture(const char* name, uint32_t flags, bool wait)
{
    auto* textures = getService<graphics::TextureManager>();
    graphics::Texture* texture = textures != nullptr && name != nullptr ? textures->getTexture(name, flags, false) : nullptr;
    if (texture != nullptr && wait)
        texture->waitForData(true);
    return texture;
}

// The kit holds its textures as opaque pointers and does not know the engine's texture type, so
// its two hooks count them by hand.
void addMenuTextureRef(void* texture)
{
    static_cast<graphics::Texture*>(texture)->addRef();
}

void releaseMenuTexture(void* texture)
{
    static_cast<graphics::Texture*>(texture)->release();
}

// The calling engine thread's name; null on a thread the engine does not know. The kit's lock
// keeps the pointer while another thread may print it, so every name handed out stays for the
// process (a thread's name never changes, and there are few of them).
const char* menuThreadName()
{
    const thread::ThreadRef current = thread::getCurrentThread();
    if (!current)
        return nullptr;
    const String name = current->getName();
    static std::mutex lock;
    static auto& names = *new std::set<std::string, std::less<>>(); // never freed: threads may ask at exit
    std::lock_guard<std::mutex> hold(lock);
    auto known = names.find(std::string_view(name.getData()));
    if (known == names.end())
        known = names.emplace(name.getData()).first;
    return known->c_str();
}

} // namespace

void installMenuKitServices()
{
    gameswf::host_services services;
    services.open_file = openMenuFile;
    services.file_exists = menuFileExists;
    services.get_texture = menuTexture;
    services.add_texture_ref = addMenuTextureRef;
    services.release_texture = releaseMenuTexture;
    services.thread_name = menuThreadName;
    gameswf::set_host_services(services);
}

} // namespace kz
