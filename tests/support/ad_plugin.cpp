/*
 * Appends each call to one shared list and keeps the handler given to init. Events travel the
 * other way only when a test calls deliver, whose short form builds an event and passes it to the
 * full one.
 */
#include "ad_plugin.h"

namespace support {

void ScriptedAdPlugin::init(const nlohmann::json& options, EventHandler onEvent) {
    onEvent_ = std::move(onEvent);
    calls.push_back({"init", "", options});
}

void ScriptedAdPlugin::load(const std::string& what, const nlohmann::json& options) {
    calls.push_back({"load", what, options});
}

void ScriptedAdPlugin::show(const std::string& kind, const nlohmann::json& options) {
    calls.push_back({"show", kind, options});
}

void ScriptedAdPlugin::hide() {
    calls.push_back({"hide", "", nullptr});
}

void ScriptedAdPlugin::deliver(AdEvent e) {
    // Before init there is no handler, and the event is dropped.
    if (onEvent_) onEvent_(e);
}

void ScriptedAdPlugin::deliver(AdPhase phase, const std::string& type, bool isError) {
    AdEvent e;
    e.phase = phase;
    e.type = type;
    e.isError = isError;
    deliver(e);
}

std::vector<ScriptedAdPlugin::Call> ScriptedAdPlugin::callsOf(const std::string& op) const {
    std::vector<Call> out;
    for (const auto& c : calls)
        if (c.op == op) out.push_back(c);
    return out;
}

} // namespace support
