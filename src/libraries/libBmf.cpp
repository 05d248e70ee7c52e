// Placeholder until the layout lands.
#include "libBmf.h"

namespace libBmf {
std::shared_ptr<Font> loadFont(engine::Runtime&, const std::string&) { return nullptr; }
} // namespace libBmf
