/*
 * Holds the parts of HTTP handling that need no socket: matching routes, tidying paths, unpacking
 * gzip bodies and working out whose address a request counts under. Address functions share
 * addressBytes(), which folds IPv4-mapped IPv6 into IPv4, so both spellings of an address compare
 * equal. Nothing here keeps state between calls except the router's list, which is searched in the
 * order routes were added.
 */
#include "Http.h"

#include <arpa/inet.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zserver::http {

namespace {

bool sameLetters(std::string_view a, std::string_view b) {
    // Only ASCII letters are folded, so the result does not depend on the locale.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// 4 or 16 bytes of an address in text, or 0 when it is none.
int addressBytes(const std::string& text, unsigned char* out) {
    // `out` must have room for 16 bytes even when the answer is 4, since the IPv6 attempt writes
    // them all.
    if (inet_pton(AF_INET, text.c_str(), out) == 1) return 4;
    if (inet_pton(AF_INET6, text.c_str(), out) == 1) {
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(out, mapped, 12) == 0) {
            // The IPv4 part moves to the front, so callers find it where a plain IPv4 address
            // would be.
            std::memmove(out, out + 12, 4);
            return 4;
        }
        return 16;
    }
    return 0;
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return std::string(s);
}

} // namespace

std::optional<std::string> Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (sameLetters(key, name)) return value;
    return std::nullopt;
}

Response Response::text(int status, std::string body) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

void Router::add(Route route) {
    routes_.push_back(std::move(route));
}

namespace {

bool routeHas(const Route& route, std::string_view path) {
    std::string_view p = route.path;
    return p.size() >= 2 && p.substr(p.size() - 2) == "/*"
               ? path.substr(0, p.size() - 1) == p.substr(0, p.size() - 1)
               : path == p;
}

} // namespace

const Route* Router::find(std::string_view method, std::string_view path, bool* pathKnown) const {
    if (pathKnown) *pathKnown = false;
    for (const auto& route : routes_) {
        if (!routeHas(route, path)) continue;
        if (pathKnown) *pathKnown = true;
        if (route.method == method) return &route;
    }
    return nullptr;
}

std::string Router::allowed(std::string_view path) const {
    std::string out;
    for (const auto& route : routes_) {
        if (!routeHas(route, path)) continue;
        out += route.method + ", ";
        // HEAD is served by the GET route, so it is offered just where that route does not write.
        if (route.method == "GET" && !route.writes) out += "HEAD, ";
    }
    return out.empty() ? "GET, HEAD, OPTIONS" : out + "OPTIONS";
}

std::string normalPath(std::string_view target) {
    auto end = target.find('?');
    if (end != std::string_view::npos) target = target.substr(0, end);
    std::string out;
    out.reserve(target.size());
    // A slash is dropped when the last byte kept is one: "//a///b?x" becomes "/a/b". Percent
    // escapes stay as they are.
    for (char c : target)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    return out;
}

std::string loggedPath(std::string_view target) {
    std::string out;
    for (std::size_t i = 0; i < target.size(); ++i) {
        auto c = static_cast<unsigned char>(target[i]);
        if (c == '?') break;
        // An encoded question mark hides a query just as a plain one would. OR with 0x20 makes 'F'
        // and 'f' equal.
        if (c == '%' && i + 2 < target.size() && target[i + 1] == '3' && (target[i + 2] | 0x20) == 'f') break;
        if (c < 0x20 || c == 0x7f || c == '\\' || c >= 0x80) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::optional<std::string> gunzip(std::string_view packed, std::size_t limit, bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    z_stream z{};
    // 15 is the largest window and 16 more makes zlib accept the gzip wrapper alone, not a zlib
    // one.
    if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
    std::string out;
    char piece[16 * 1024];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(piece);
        z.avail_out = sizeof piece;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        std::size_t got = sizeof piece - z.avail_out;
        // Checked before appending, so the output never grows past the limit, however well the
        // input was packed.
        if (out.size() + got > limit) {
            if (tooLarge) *tooLarge = true;
            rc = Z_BUF_ERROR;
            break;
        }
        out.append(piece, got);
        // Input used up without the end of the stream: a cut body.
        if (rc == Z_OK && z.avail_in == 0 && got == 0) break;
    }
    // Bytes left after the end of the stream also count as damage, so a second gzip member is
    // refused.
    bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return out;
}

std::string addressKey(const std::string& address) {
    unsigned char bytes[16];
    int n = addressBytes(address, bytes);
    // Text that is no address serves as its own key.
    if (n == 0) return address;
    char text[INET6_ADDRSTRLEN];
    if (n == 4) {
        inet_ntop(AF_INET, bytes, text, sizeof text);
        return text;
    }
    // The lower 64 bits are cleared, so all addresses of one /64 share a key.
    std::memset(bytes + 8, 0, 8);
    inet_ntop(AF_INET6, bytes, text, sizeof text);
    return std::string(text) + "/64";
}

std::optional<AddressRange> AddressRange::parse(const std::string& text) {
    AddressRange range;
    auto slash = text.find('/');
    std::string address = text.substr(0, slash);
    int n = addressBytes(address, range.bytes_);
    if (n == 0) return std::nullopt;
    range.v6_ = n == 16;
    range.bits_ = n * 8;
    if (slash != std::string::npos) {
        std::string bits = text.substr(slash + 1);
        // At most three digits keeps stoi() from overflowing.
        if (bits.empty() || bits.size() > 3 || !std::all_of(bits.begin(), bits.end(), ::isdigit))
            return std::nullopt;
        int b = std::stoi(bits);
        // A mapped IPv4 range written in IPv6 counts its prefix from the IPv4 part.
        if (n == 4 && address.find(':') != std::string::npos) b -= 96;
        // After the shift for a mapped range, /104 has become /8, while anything below /96 is
        // negative and refused.
        if (b < 0 || b > n * 8) return std::nullopt;
        range.bits_ = b;
    }
    return range;
}

bool AddressRange::contains(const std::string& address) const {
    unsigned char bytes[16];
    int n = addressBytes(address, bytes);
    if (n == 0 || (n == 16) != v6_) return false;
    int whole = bits_ / 8, rest = bits_ % 8;
    if (std::memcmp(bytes, bytes_, static_cast<std::size_t>(whole)) != 0) return false;
    // This return also keeps the next step from reading past the array, as a full IPv6 prefix of
    // 128 bits gives whole = 16.
    if (rest == 0) return true;
    // For /12, whole is 1 and rest is 4, so the mask is 0xf0 and the second bytes 16 and 31 match.
    auto mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (bytes[whole] & mask) == (bytes_[whole] & mask);
}

std::string clientAddress(const std::string& peer, const std::optional<std::string>& forwardedFor,
                          const std::vector<AddressRange>& trusted) {
    auto isTrusted = [&](const std::string& a) {
        return std::any_of(trusted.begin(), trusted.end(),
                           [&](const AddressRange& r) { return r.contains(a); });
    };
    // The header is ignored from a peer that is not trusted, as a client can write whatever it
    // likes there.
    if (!forwardedFor || !isTrusted(peer)) return peer;
    // Read from the right: each trusted hop vouches for the one before it.
    std::string_view list = *forwardedFor;
    // With A and B trusted, peer A and the list "X, C, B" give C: B is trusted and passed over, C
    // is not and ends the walk, and X is never looked at. If all hops are trusted, the leftmost is
    // returned.
    std::string client = peer;
    while (!list.empty()) {
        auto comma = list.rfind(',');
        std::string hop = trimmed(comma == std::string_view::npos ? list : list.substr(comma + 1));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(0, comma);
        unsigned char bytes[16];
        if (addressBytes(hop, bytes) == 0) break; // a hop that is no address ends what can be believed
        client = hop;
        if (!isTrusted(hop)) break;
    }
    return client;
}

} // namespace zserver::http
