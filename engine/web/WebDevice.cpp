// The device facts in the browser: what the page read from the browser (web/pre.js) before main.
#include "Platform.h"

#include <emscripten.h>

namespace engine {

namespace {

EM_JS(void, pageDeviceFact, (int model, char* out, int size), {
    var d = Module.zandrixDevice || {};
    stringToUTF8(String((model ? d.model : d.platform) || ""), out, size);
});

std::string fact(bool model) {
    char text[128] = {};
    pageDeviceFact(model ? 1 : 0, text, sizeof text);
    return text;
}

} // namespace

DeviceInfo detectDevice(int w, int h) {
    DeviceInfo d;
    d.platformName = fact(false);
    if (d.platformName.empty()) d.platformName = "Web";
    d.model = fact(true);
    if (d.model.empty()) d.model = "Browser";
    d.pixelWidth = w;
    d.pixelHeight = h;
    return d;
}

} // namespace engine
