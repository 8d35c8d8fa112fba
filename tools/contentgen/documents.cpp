/*
 * Holds the two legal texts as string constants and hands them out as named byte buffers, ready to
 * be placed under the server tree. Each call builds fresh copies, so a caller may change or move
 * what it gets.
 */
#include "contentgen/documents.h"

namespace contentgen {

namespace {

// Adjacent literals are joined by the compiler with nothing between them, so each line needs its
// own "\n".
const char* kTerms =
    "Tavorix Hop - Terms of Service\n"
    "\n"
    "This is the copy served by a local or test deployment of Tavorix Hop. The studio that\n"
    "publishes the game puts its own terms here.\n"
    "\n"
    "1. Playing. You may play Tavorix Hop for your own enjoyment. Songs, levels, pictures and\n"
    "   sounds in the game are for use inside the game only.\n"
    "2. Coins, notes, tickets and energy are game currencies. They have no value outside the\n"
    "   game and cannot be exchanged for money.\n"
    "3. Purchases made through the store are handled by the store. Items bought stay yours and\n"
    "   can be restored on the same store account.\n"
    "4. Signing in is optional. It keeps your progress on the game server, so it can follow you\n"
    "   to another device.\n"
    "5. The game is offered as it is. We work to keep it running and your progress safe, but we\n"
    "   cannot promise that the servers are always reachable.\n";

const char* kPrivacy =
    "Tavorix Hop - Privacy Policy\n"
    "\n"
    "This is the copy served by a local or test deployment of Tavorix Hop. The studio that\n"
    "publishes the game puts its own policy here.\n"
    "\n"
    "What stays on your device: your settings, coins, unlocked songs, themes and balls, best\n"
    "scores and stars, in the game's data folder.\n"
    "\n"
    "What reaches the game server when you sign in: the id and name of your social account and a\n"
    "copy of your progress, so it can be restored on another device. Nothing is sent while you\n"
    "are not signed in.\n"
    "\n"
    "Game events (a song played, a video watched) are counted to improve the game. They carry no\n"
    "name and no account.\n"
    "\n"
    "Ads are shown by ad networks, which have their own privacy policies.\n";

// The string constructor stops at the terminating zero, so the buffer ends with the last character
// of the text and carries no extra byte.
std::vector<uint8_t> Bytes(const char* text) {
    const std::string s(text);
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace

// The paths are relative to the server tree and must keep matching the addresses in the game's
// settings, or the terms screen opens nothing.
std::vector<NamedFile> DocumentFiles() {
    return {{"protocol/tos.txt", Bytes(kTerms)}, {"protocol/privacy.txt", Bytes(kPrivacy)}};
}

}  // namespace contentgen
