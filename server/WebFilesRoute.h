// The page's files as the last GET route of the cpp-httplib server: the score and ad routes
// come first, whatever else is asked for is looked up in the page's folder.
#pragma once

#include "WebFiles.h"

#include <memory>

namespace httplib {
class Server;
}

namespace zserver {

void addWebFilesRoute(httplib::Server& http, std::shared_ptr<const WebFiles> files);

} // namespace zserver
