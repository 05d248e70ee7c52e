// A bare TCP client for the server tests that need what a library client will not do: come from
// a chosen loopback address, drip a request a byte at a time, pipeline, or send what no client
// should. Every wait is bounded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zserver::test {

class RawClient {
  public:
    // Connects from `from` (any 127.x.y.z) to 127.0.0.1:port.
    explicit RawClient(int port, const std::string& from = "127.0.0.1");
    ~RawClient();
    RawClient(RawClient&& other) noexcept;
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    // False once the server has closed or stopped reading for `seconds`.
    bool send(std::string_view bytes, double seconds = 2);
    // What arrives until the server closes, `seconds` pass, or `until` is seen that many times.
    std::string read(double seconds, std::string_view until = {}, int times = 1);
    // Whether something has come to be read (or the server closed) within `seconds`.
    bool answered(double seconds = 0);
    // Whether the server closes the connection within `seconds` (anything it sends is skipped).
    bool closedWithin(double seconds);

  private:
    int fd_ = -1;
};

// The status of each answer in a stream of HTTP/1.1 answers, in order.
std::vector<int> statusesOf(const std::string& answers);

} // namespace zserver::test
