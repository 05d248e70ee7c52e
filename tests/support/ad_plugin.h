// A scriptable ad-network plug-in for tests: it records every call and does nothing by itself;
// the test decides what is loaded and delivers whatever event it likes.
#pragma once

#include <AdPlugin.h>

#include <set>
#include <string>
#include <vector>

namespace support {

class ScriptedAdPlugin : public AdPlugin {
  public:
    struct Call {
        std::string op; // "init", "load", "show", "hide"
        std::string what;
        nlohmann::json options;
    };

    void init(const nlohmann::json& options, EventHandler onEvent) override;
    void load(const std::string& what, const nlohmann::json& options) override;
    bool isLoaded(const std::string& kind) const override { return loaded.count(kind) > 0; }
    void show(const std::string& kind, const nlohmann::json& options) override;
    void hide() override;

    // Hands an event to the manager, as the network would on the event thread.
    void deliver(AdEvent e);
    void deliver(AdPhase phase, const std::string& type = "", bool isError = false);
    // The calls of one kind, in order.
    std::vector<Call> callsOf(const std::string& op) const;

    std::vector<Call> calls;
    std::set<std::string> loaded;

  private:
    EventHandler onEvent_;
};

} // namespace support
