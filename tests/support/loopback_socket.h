// Sockets on 127.0.0.1 for the test servers.
#pragma once

namespace support {

// A socket bound to a free port of 127.0.0.1, which is written to `port`, listening with the given
// backlog unless it is negative. Throws, saying why, when any step fails.
int loopbackSocket(int& port, int backlog);

} // namespace support
