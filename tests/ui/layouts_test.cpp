/*
 * Loads each layout listed under UIPanel and checks its sprite names against the catalogue. The
 * panel widgets are registered before the first load. For each file the JSON is parsed and
 * searched on its own, then the layout is built under the manager's object and destroyed again.
 * Most checks are EXPECTs, so one run can report several bad layouts.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "engine/core/game_object.h"
#include "engine/resources.h"
#include "engine/ui/layout.h"
#include "engine/ui/sprite.h"
#include "ui/ui_manager.h"
#include "ui_test_support.h"

using uitest::PanelFixture;

namespace {

// Every sprite name a layout mentions: values of "sprite" and of keys ending in "Sprite" or
// "Sp" (single names or lists), anywhere in the file, whatever reads them later.
void CollectSprites(const nlohmann::json& j, std::set<std::string>& out) {
    auto spriteKey = [](const std::string& k) {
        auto ends = [&](const std::string& s) {
            // The length test must come first: for a shorter key the unsigned subtraction would
            // wrap and compare would throw.
            return k.size() >= s.size() && k.compare(k.size() - s.size(), s.size(), s) == 0;
        };
        return k == "sprite" || ends("Sprite") || ends("Sp");
    };
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (spriteKey(it.key())) {
                // Values that are neither strings nor lists are not taken as names.
                if (it->is_string()) out.insert(it->get<std::string>());
                if (it->is_array())
                    for (auto& s : *it)
                        if (s.is_string()) out.insert(s.get<std::string>());
            }
            // Matching keys are searched too, so objects nested under them are not missed.
            // {"iconSp":["a","b"],"child":{"sprite":"c"}} yields a, b and c.
            CollectSprites(*it, out);
        }
    } else if (j.is_array()) {
        for (auto& e : j) CollectSprites(e, out);
    }
}

}  // namespace

TEST_F(PanelFixture, EveryLayoutUnderUIPanelLoadsAndNamesOnlyCatalogueSprites) {
    tavorix::RegisterPanelWidgets();
    auto paths = engine::Resources::List("UIPanel");
    std::set<std::string> files(paths.begin(), paths.end());
    // Checks one way only: each panel name needs a layout, but extra layouts are allowed.
    for (const std::string& n : mgr->UInames)
        EXPECT_TRUE(files.count("UIPanel/" + n)) << "no layout for " << n;
    size_t named = 0;
    for (const std::string& p : paths) {
        auto text = engine::Resources::LoadText(p);
        ASSERT_TRUE(text) << p;
        std::set<std::string> sprites;
        CollectSprites(nlohmann::json::parse(*text), sprites);
        for (const std::string& s : sprites)
            EXPECT_TRUE(engine::ui::SpriteCatalog::Has(s)) << p << " names unknown sprite " << s;
        // A name counts once per file, however often that file repeats it.
        named += sprites.size();
        // Stays null if loading throws, so there is nothing to destroy.
        engine::GameObject* root = nullptr;
        EXPECT_NO_THROW(root = engine::ui::LoadLayout(p, mgr->gameObject())) << p;
        if (root) engine::Destroy(root);
    }
    // Keeps the test from passing on an empty listing or a search that finds no names.
    EXPECT_GT(named, 20u);
}
