/*
 * Builds made-up player names from short letter groups, with the same result on every run because
 * the generator starts from a fixed seed. MakePlayerNames picks one of several name shapes, has
 * Word assemble the syllables, and keeps a result only if its length fits and it is new. All draws
 * come from one generator in sequence, so changing a table, a shape or the order of draws changes
 * the names that follow.
 */
#include "contentgen/names.h"

#include <cctype>
#include <set>

#include "contentgen/rng.h"

namespace contentgen {

namespace {

const std::vector<std::string> kOnsets = {
    "b", "br", "c", "ch", "d",  "dr", "f", "g",  "gr", "h", "j", "k", "kr", "l", "m",  "n",
    "p", "pr", "r", "s",  "sh", "st", "t", "tr", "v",  "w", "z", "",  "",   "y", "el", "qu"};
const std::vector<std::string> kVowels = {"a", "e",  "i",  "o",  "u", "a",  "e",
                                          "o", "ai", "ea", "ou", "y", "ia", "io"};
const std::vector<std::string> kCodas = {"",   "",  "",  "n",  "r",  "l",  "s",
                                         "th", "x", "m", "nd", "rk", "sh", "v"};
const std::vector<std::string> kTags = {"Pro", "Beat", "Star", "Hop", "Ace", "Fox",
                                        "Jet", "Neo",  "Max",  "Zen", "Sky", "Vox"};

std::string Word(Rng& rng, int syllables) {
    std::string w;
    for (int i = 0; i < syllables; ++i) {
        w += rng.Pick(kOnsets);
        w += rng.Pick(kVowels);
        // The last syllable always draws an ending, the earlier ones only by chance.
        if (i == syllables - 1 || rng.Chance(0.25)) w += rng.Pick(kCodas);
    }
    if (!w.empty()) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
    return w;
}

}  // namespace

// Names are drawn one after another, so a smaller count gives the beginning of the list a larger
// count would give.
std::vector<std::string> MakePlayerNames(size_t count) {
    Rng rng(Rng::SeedOf("11000_general_names"));
    std::vector<std::string> out;
    std::set<std::string> seen;
    while (out.size() < count) {
        std::string name;
        switch (rng.Below(6)) {
            case 0:
            case 1:
                name = Word(rng, rng.Between(2, 3));
                break;
            case 2:
                name = Word(rng, 2) + std::to_string(rng.Between(1, 99));
                break;
            case 3:
                name = Word(rng, 2) + " " + Word(rng, rng.Between(1, 2));
                break;
            case 4:
                name = Word(rng, 1) + "_" + rng.Pick(kTags);
                break;
            default:
                name = rng.Pick(kTags) + Word(rng, rng.Between(1, 2));
                break;
        }
        // A name of the wrong length, or one seen before, is dropped and redrawn, so the loop can
        // run more than count times.
        if (name.size() <= 3 || name.size() > 18) continue;
        if (seen.insert(name).second) out.push_back(name);
    }
    return out;
}

}  // namespace contentgen
