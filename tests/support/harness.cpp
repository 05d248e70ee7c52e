#include "harness.h"

#include "global.h"
#include "startup.h"

namespace harness {

std::string resourceDir() {
    return ZANDRIX_RES_DIR;
}

std::unique_ptr<engine::Runtime> gameRuntime(Options o) {
    engine::HeadlessOptions h;
    h.fps = o.fps;
    h.render = o.render;
    h.documentsDir = o.documentsDir;
    h.resourceDir = resourceDir();
    h.seed = o.seed;
    auto rt = engine::makeHeadless(h);
    startup::prepare(*rt, o.config);
    return rt;
}

engine::RecordingMixer& mixer(engine::Runtime& rt) {
    return dynamic_cast<engine::RecordingMixer&>(rt.mixer());
}

} // namespace harness
