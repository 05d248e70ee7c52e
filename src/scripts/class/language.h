// The text tables, looked up by key with numbered placeholders "{1}", "{2}", ...
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace language {

// A substitution value: a text or a number; an absent one (or false) fills nothing.
struct Arg {
    std::optional<std::string> text;
    Arg(const char* s) : text(s ? std::optional<std::string>(s) : std::nullopt) {}
    Arg(std::string s) : text(std::move(s)) {}
    Arg(int v) : text(std::to_string(v)) {}
    Arg(long long v) : text(std::to_string(v)) {}
    Arg(double v);
    Arg(bool v) : text(v ? std::optional<std::string>("true") : std::nullopt) {}
    Arg(std::nullopt_t) {}
};

// Never absent: a missing key, a key naming a map, or a language without a table gives "".
std::string get(const std::string& key, const std::vector<Arg>& args = {});
// The tables by language code; only "en" exists.
const nlohmann::json& tables();

} // namespace language
