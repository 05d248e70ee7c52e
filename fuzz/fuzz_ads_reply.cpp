// Arbitrary bytes as the start counter "ads.sys" and the ad-configuration reply. Whatever they
// hold, the manager counts the start, takes or drops the reply, and its networks start, load and
// show without fault.
#include "AdsManager.h"
#include "fuzz_support.h"

#include <Headless.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Answers at once with the body under test.
class ReplyHttp : public engine::HttpClient {
  public:
    std::string body;
    int get(const std::string&, double, engine::HttpCallback done) override {
        engine::HttpResponse r;
        r.status = 200;
        r.body = body;
        done(r);
        return 1;
    }
    void cancel(int) override {}
    void poll() override {}
    size_t active() const override { return 0; }
};

// Has every kind loaded and reports whatever it is asked to.
class EagerPlugin : public AdPlugin {
  public:
    void init(const nlohmann::json&, EventHandler onEvent) override { handler = std::move(onEvent); }
    void load(const std::string&, const nlohmann::json&) override {}
    bool isLoaded(const std::string&) const override { return true; }
    void show(const std::string&, const nlohmann::json&) override {}
    void hide() override {}
    void report(AdPhase phase, const std::string& kind, const std::string& placement = "") {
        AdEvent e;
        e.phase = phase;
        e.type = kind;
        e.placementId = placement;
        e.isAdPlayable = true;
        if (handler) handler(e);
    }
    EventHandler handler;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto rt = [] {
        engine::HeadlessOptions o;
        o.documentsDir = memoryTempDir("zandrix-fuzzads");
        return engine::makeHeadless(o);
    }();
    static ReplyHttp* http = [] {
        auto h = std::make_unique<ReplyHttp>();
        auto* raw = h.get();
        rt->setHttp(std::move(h));
        return raw;
    }();
    // The first byte says where the start counter ends and the reply begins.
    size_t split = size ? std::min<size_t>(data[0] * size / 256 + 1, size) : 0;
    std::string counter(reinterpret_cast<const char*>(data) + (size ? 1 : 0), split > 0 ? split - 1 : 0);
    http->body.assign(reinterpret_cast<const char*>(data) + split, size - split);
    rt->files().writeDocument("ads.sys", counter);

    std::shared_ptr<EagerPlugin> plugins[3] = {
        std::make_shared<EagerPlugin>(), std::make_shared<EagerPlugin>(), std::make_shared<EagerPlugin>()};
    AdsManager::Settings s;
    s.url = "http://127.0.0.1:9/adsmanager";
    s.platform = "android";
    s.plugins = [&](AdNetwork n) { return plugins[static_cast<int>(n)]; };
    auto m = std::make_shared<AdsManager::Manager>(*rt, s);
    {
        QuietStderr quiet;
        m->init({{"priorityNetwork", {{"banner", 1}, {"interstitial", 5}, {"rewardedVideo", 6}}}});
        m->getData({});
    }
    for (auto& p : plugins)
        p->report(AdPhase::Started, "");
    for (const auto& kind : AdsManager::kinds) {
        m->show(kind);
        for (int n = 0; n < 2; ++n) {
            plugins[n]->report(AdPhase::Loaded, kind);
            plugins[n]->report(AdPhase::Closed, kind);
        }
        plugins[2]->report(AdPhase::Available, "", kind);
    }
    m->showBanner();
    m->showInterstitial();
    rt->step();
    m->hideBanner();
    return 0;
}
