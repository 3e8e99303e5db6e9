#pragma once

#include <cstdint>
#include <vector>

namespace gameswf {

// What the kit asks of the program that hosts it. Members that are not set answer "no".
struct host_services {
    // Reads a whole file; false when it cannot be opened.
    bool (*open_file)(const char* path, std::vector<uint8_t>& contents) = nullptr;
    bool (*file_exists)(const char* path) = nullptr;
    // An engine texture by name (flags as the texture manager takes them; `wait` for its data),
    // with a reference the caller releases through release_texture; null when there is none.
    void* (*get_texture)(const char* name, uint32_t flags, bool wait) = nullptr;
    // A reference of its own on a texture the kit keeps (a character's engine texture slot), and
    // its release.
    void (*add_texture_ref)(void* texture) = nullptr;
    void (*release_texture)(void* texture) = nullptr;
    // The calling thread's name, for the lock's contention report.
    const char* (*thread_name)() = nullptr;
};

// Installed once per process, before players are made; a copy is kept.
void set_host_services(const host_services& services);
const host_services& get_host_services();

} // namespace gameswf
