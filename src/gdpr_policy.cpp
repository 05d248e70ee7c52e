/*
 * Builds the text of the privacy policy as a flat list of paragraphs in reading order, with the
 * publisher's name and web site worked into it. Each entry carries its own look, a bold flag and
 * the space above it, so headings, terms and body text differ only in these two values. The list
 * is built anew at each call and nothing is kept between calls. A caller has to keep the entries
 * in order, since a definition is tied to its term, and a paragraph to its heading, by position
 * alone.
 */
#include "gdpr_policy.h"

namespace gdpr {

namespace {
// Space above a numbered heading. It is larger than kTerm, so a new section stands further off
// than the next term within one. The note on paddingTop in the header repeats the 25, so the two
// change together.
constexpr float kSection = 25;
// A definition has no padding of its own, so these 10 units fall between it and the term after it.
// The first term, Game, goes without them because it follows its section heading directly.
constexpr float kTerm = 10; // keeps each term with its own definition
} // namespace

// Both arguments go into the text as they come, unchecked: each appears in the opening paragraph
// and again under Contact. With the publisher "X" the opening reads "published by X ("we", "us")";
// an empty one leaves a gap in the sentence. Joining makes new strings, so the list stays valid
// after the arguments are gone.
std::vector<PolicyEntry> policyEntries(const std::string& publisher, const std::string& website) {
    // Fields left out take the struct's defaults: {text} is a plain paragraph, {text, true} a bold
    // one with no space above, {text, true, kSection} a heading 25 below the previous entry.
    // Neighbouring literals join without a space, so a piece that breaks off mid-sentence ends in
    // its own. Section numbers are typed by hand, so inserting a section means renumbering those
    // after it. Section 2 repeats file names defined elsewhere, such as kPolicyFile, and the ad
    // networks are named in sections 1 and 5; keep these in step.
    return {
        {"Effective date: 1 December 2026", true},
        {"This policy explains, in plain words, what the game ZANDRIX, published by " + publisher +
         " (\"we\", \"us\"), keeps on your device, what it sends over the internet, to whom, and why. "
         "You can find us and this policy at " +
         website + "."},

        {"1. Words used in this policy", true, kSection},
        {"Game", true},
        {"The ZANDRIX app and everything it shows on your screen."},
        {"Device", true, kTerm},
        {"The phone, tablet or computer on which you play the Game."},
        {"Personal data", true, kTerm},
        {"Any information that says something about you or that can be linked to you or your Device, "
         "such as a name, a device identifier or a network address."},
        {"Score service", true, kTerm},
        {"Our online service that keeps the lists of best scores (today, this week and all time) and "
         "receives the scores that players choose to send."},
        {"Ad-configuration service", true, kTerm},
        {"Our online service that tells the Game which ad networks to use and how often to show ads."},
        {"Ad networks", true, kTerm},
        {"The advertising companies whose software is built into the Game to show ads: Google AdMob, "
         "Chartboost and Vungle."},
        {"You", true, kTerm},
        {"The person who plays the Game."},

        {"2. What the Game keeps on your Device", true, kSection},
        {"The Game writes a few small files in its own storage on your Device. They never leave the Device "
         "unless your Device itself backs them up:"},
        {"- setting.sys: your choices for music and sound (on or off, volume), the language and vibration.\n"
         "- data_game.sys: your best score and the last name you used to send a score.\n"
         "- policy.sys: whether you have accepted this policy, so that we do not ask again at every start.\n"
         "- ads.sys: how many times the Game has been started, used to space out ads.\n"
         "- score1.sys, score2.sys and score3.sys: the last score lists received from the Score service, "
         "so that they can be shown when you are offline."},

        {"3. What we send to the Score service", true, kSection},
        {"Only when you choose to send a score at the end of a game, the Game sends: the name you typed, "
         "your score, the name of your Device's platform (for example Android or iOS), your Device's model "
         "name, your screen resolution and the Game's own number at the service. The name and score appear "
         "in the public score lists, so do not type your real name unless you want it to be seen."},
        {"When you open the leaderboard, the Game asks for the lists and sends only the Game's number, the "
         "last score you sent during this session and the current time. Like every web server, the Score "
         "service sees the network (IP) address that a request comes from; the public lists show a rough "
         "location next to each score, worked out from that address. We keep sent scores for as long as "
         "the lists exist."},

        {"4. What we send to the Ad-configuration service", true, kSection},
        {"Once at every start, the Game asks the Ad-configuration service which ads to show. With that "
         "request it sends your Device's platform, a device identifier, your Device's model name and your "
         "screen resolution. We use them only to choose suitable ad settings and to count Devices, and we "
         "do not combine them with your scores."},

        {"5. What the Ad networks receive", true, kSection},
        {"The Game shows banner and full-screen ads from Google AdMob, Chartboost and Vungle. When an ad is "
         "requested or shown, the Ad network's software on your Device sends to that network information "
         "such as your Device's advertising identifier, network address, model, operating system, "
         "language, and how you interact with the ad. Each network uses this under its own privacy policy, "
         "for example to pick ads, to measure them and to prevent fraud, and may use it for personalised "
         "ads where the law allows it. We do not give the Ad networks your name or your scores."},

        {"6. Why we may use your data", true, kSection},
        {"We rely on your consent, given by tapping ACCEPT AND CONTINUE, to run the online parts of the Game "
         "and to show ads, and on our legitimate interest in keeping the Game working and free of abuse."},

        {"7. Your choices and how to withdraw", true, kSection},
        {"You can play without ever sending a score. You can reset your advertising identifier, or turn off "
         "personalised ads, in your Device's privacy settings. You can withdraw your consent at any time by "
         "clearing the Game's data or uninstalling it; the Game then asks you again at its next start, and "
         "you may tap EXIT to leave without anything being sent. To have a name you sent removed from the "
         "score lists, or to ask what we hold about you, contact us as below."},

        {"8. Your rights", true, kSection},
        {"Where the EU General Data Protection Regulation or a similar law applies, you have the right to "
         "see, correct or delete your personal data, to object to or limit its use, to take it with you, "
         "and to complain to your data protection authority."},

        {"9. Children", true, kSection},
        {"The Game is not meant for children under 13 (under 16 where local law sets that age). We do not "
         "knowingly collect personal data from them. If you believe a child has sent us a name, contact us "
         "and we will delete it."},

        {"10. Changes to this policy", true, kSection},
        {"If we change this policy, we will publish the new version on our web site and in the Game, with a "
         "new effective date."},

        {"11. Contact", true, kSection},
        {"Questions, requests and complaints about privacy: " + publisher + ", through the contact page of " +
         website + "."},
    };
}

} // namespace gdpr
