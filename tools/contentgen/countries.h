#pragma once
// The country table of the battle mode and its flag pictures. Flags are drawn from a few
// patterns (stripes, discs, crosses, a canton) in each country's colours: recognisable at the
// size of an opponent's card, not heraldic copies.
#include <cstdint>
#include <string>
#include <vector>

namespace contentgen {

struct Country {
    int id;            // the flag picture's number: "Country/country_flag" + id
    const char* code;  // ISO 3166-1 alpha-2, as the geolocation service answers it
    const char* name;
};

const std::vector<Country>& Countries();
// "GameData/country": a JSON array of {"id", "code", "name"} objects.
std::string CountryJson();
// The flag of a country as PNG, width x height (3:2).
std::vector<uint8_t> MakeFlag(const Country& c, int width = 96, int height = 64);

}  // namespace contentgen
