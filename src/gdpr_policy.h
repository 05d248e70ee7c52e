// The privacy policy shown on the consent screen, as an ordered list of paragraphs.
#pragma once

#include <string>
#include <vector>

namespace gdpr {

struct PolicyEntry {
    std::string text;
    bool bold = false;    // the bold system font, for the date line and headings
    float paddingTop = 0; // extra space above; 25 for the headings that open a section
};

// The policy naming the publisher and its web site.
std::vector<PolicyEntry> policyEntries(const std::string& publisherName, const std::string& publisherWebsite);

} // namespace gdpr
