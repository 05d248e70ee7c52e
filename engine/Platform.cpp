/*
 * Finds out where the program's resources lie and describes the device it runs on. The resource
 * search starts from the executable's own directory and takes the first candidate holding images
 * or bitfont. The device description is put together from SDL and small system files, with
 * fallbacks where these cannot be read.
 */
#include "Platform.h"

#include <SDL.h>

#include <filesystem>
#include <functional>

namespace engine {

namespace {

std::string executableDir() {
    std::error_code ec;
    // This link exists on Linux; where reading it fails, ec is set and SDL's base path is used, or
    // the current directory as a last resort.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return exe.parent_path().string();
    char* base = SDL_GetBasePath();
    std::string dir = base ? base : ".";
    SDL_free(base);
    return dir;
}

#ifndef __EMSCRIPTEN__
std::string readTrimmed(const char* path) {
    auto s = Files::readFile(path);
    if (!s) return {};
    std::string v = *s;
    // Such files usually end in a newline, which would otherwise become part of the value.
    while (!v.empty() && (v.back() == '\n' || v.back() == ' '))
        v.pop_back();
    return v;
}
#endif

} // namespace

std::string findResourceDir() {
    std::string exe = executableDir();
    for (const std::string& d : {exe, exe + "/../share/zandrix", std::string("/usr/share/zandrix")}) {
        if (std::filesystem::exists(d + "/images") || std::filesystem::exists(d + "/bitfont")) return d;
    }
    return exe;
}

#ifndef __EMSCRIPTEN__ // the page's own is in web/WebDevice.cpp
DeviceInfo detectDevice(int w, int h) {
    DeviceInfo d;
    d.platformName = SDL_GetPlatform();
    d.model = readTrimmed("/sys/devices/virtual/dmi/id/product_name");
    if (d.model.empty()) d.model = "Desktop";
    // An id that stays the same on this machine but does not reveal the machine id itself.
    std::string machine = readTrimmed("/etc/machine-id");
    // An unreadable or empty file gives an empty id, not the hash of the bare prefix, which would
    // be the same on every such machine.
    d.deviceId = machine.empty() ? "" : std::to_string(std::hash<std::string>{}("zandrix:" + machine));
    d.pixelWidth = w;
    d.pixelHeight = h;
    return d;
}
#endif

} // namespace engine
