/*
 * Judges a typed player name: trims it, then runs one chain of tests whose first hit becomes the
 * reported problem; the trimmed name is returned either way.
 */
#include "libName.h"

#include "libString.h"
#include "libUtf8.h"

#include <algorithm>

namespace libName {

namespace {

bool isAsciiPunctuation(unsigned char c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

} // namespace

Checked check(const std::string& typed) {
    Checked checked{Problem::none, libString::trim(typed)};
    const std::string& name = checked.name;
    // Only ASCII punctuation reaches checkCharSpecial, so a character led by byte 194 or 226 is
    // not refused here; "a-b" is, at its hyphen.
    if (name.empty()) {
        checked.problem = Problem::empty;
    } else if (name.size() > maxBytes) {
        checked.problem = Problem::tooLong;
    } else if (auto first =
                   std::find_if(name.begin(), name.end(),
                                [](char c) { return isAsciiPunctuation(static_cast<unsigned char>(c)); });
               first != name.end() && libString::checkCharSpecial(std::string(1, *first))) {
        checked.problem = Problem::special;
    } else if (!libUtf8::isValid(name) || libUtf8::hasControl(name)) {
        checked.problem = Problem::unprintable;
    }
    return checked;
}

} // namespace libName
