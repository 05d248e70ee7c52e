// The page's files as the last GET route of the server: the score and ad routes come first,
// whatever else is asked for is looked up in the page's folder.
#pragma once

#include "Http.h"
#include "WebFiles.h"

#include <memory>

namespace zserver {

http::Route webFilesRoute(std::shared_ptr<const WebFiles> files);

} // namespace zserver
