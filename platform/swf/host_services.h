#pragma once

#include <cstdint>
#include <vector>

namespace gameswf {

// What the kit asks of the program that hosts it. Members that are not set answer "no".
struct host_services {
    // Reads a whole file; false when it cannot be opened.
    bool (*open_file)(const char* path, std::vector<uint8_t>& contents) = nullptr;
    bool (*file_exists)(const char* path) = nullptr;
    // An engine texture by name, or null.
    void* (*get_texture)(const char* name) = nullptr;
    // The calling thread's name, for the lock's contention report.
    const char* (*thread_name)() = nullptr;
};

// Installed once per process, before players are made; a copy is kept.
void set_host_services(const host_services& services);
const host_services& get_host_services();

} // namespace gameswf
