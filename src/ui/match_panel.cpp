/*
 * Plays the matchmaking show as a chain of timed steps. RefreshUI starts an opening: it resets the
 * state, fills the cards and lets MatchAction time their pops, while Update counts matchTime until
 * SelectSong is due. From there two chains run side by side, the versus animation and the turning
 * note, and the second leads to the song's name and then PlayGame. The delayed callbacks carry the
 * number of the opening they were made in and do nothing once opening_ has moved on. OnCreate must
 * come first, as it finds the widgets the later steps write to.
 */
#include "ui/match_panel.h"

#include <cstdio>

#include "data/data_manager.h"
#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/tween/tween.h"
#include "services/admob_manager.h"
#include "ui/ui_manager.h"

namespace tavorix {

namespace {

// Rounds to the nearest second instead of cutting: 6.4 gives "6" and 6.6 gives "7".
std::string WholeSeconds(float seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", double(seconds));
    return buf;
}

// The cards' two looks: "idle" waits dimmed, "pk" lights the frame and pops the card once.
std::shared_ptr<engine::AnimatorController> CardController() {
    // Built on the first call and shared by the four cards' animators, so a change to a clip here
    // changes every card.
    static std::shared_ptr<engine::AnimatorController> ctl = [] {
        auto c = std::make_shared<engine::AnimatorController>();
        // Idle sets both properties that pk changes, so a card lit in an earlier battle returns to
        // dim and normal size when MatchAction plays idle.
        auto idle = std::make_shared<engine::AnimationClip>("idle", 0.1f, true);
        idle->Add("lit", engine::AnimProperty::Active, {{0.0f, engine::Vec3(0.0f)}});
        idle->Add("", engine::AnimProperty::Scale, {{0.0f, engine::Vec3(1.0f)}});
        auto pk = std::make_shared<engine::AnimationClip>("pk", 0.3f, false);
        pk->Add("lit", engine::AnimProperty::Active, {{0.0f, engine::Vec3(1.0f)}});
        pk->Add(
            "", engine::AnimProperty::Scale,
            {{0.0f, engine::Vec3(1.0f)}, {0.15f, engine::Vec3(1.12f)}, {0.3f, engine::Vec3(1.0f)}},
            engine::KeyEase::Smooth);
        c->AddState("idle", idle);
        c->AddState("pk", pk);
        c->defaultState = "idle";
        return c;
    }();
    return ctl;
}

engine::SkeletonAnimation* AddSkeleton(engine::GameObject* go,
                                       std::shared_ptr<engine::AnimationClip> clip) {
    // A missing node gives null instead of a throw here; OnCreate checks the three skeletons
    // together at its end.
    if (!go) return nullptr;
    auto* s = go->AddComponent<engine::SkeletonAnimation>();
    s->AddAnimationClip(std::move(clip));
    return s;
}

}  // namespace

void MatchPanel::Register() {
    UIManager::RegisterPanelClass<MatchPanel>(UIType::MATCH);
}

void MatchPanel::OnCreate() {
    for (int i = 0; i < 4; ++i) {
        Person& p = persons[size_t(i)];
        p.root = FindWidget("frame/persons/person" + std::to_string(i));
        if (!p.root) throw std::runtime_error("MatchPanel: no card person" + std::to_string(i));
        p.animator = p.root->AddComponent<engine::Animator>();
        p.animator->controller = CardController();
        p.name = p.root->Find("Text_name")->GetComponent<engine::ui::Text>();
        p.win = p.root->Find("bg/Text")->GetComponent<engine::ui::Text>();
        p.avatar = p.root->Find("avatar_mask/avatar")->GetComponent<engine::ui::Image>();
        p.flag = p.root->Find("avatar_mask/cn")->GetComponent<engine::ui::Image>();
    }
    auto search = std::make_shared<engine::AnimationClip>("search", 1.2f, true);
    search->Add(
        "ring", engine::AnimProperty::Scale,
        {{0.0f, engine::Vec3(0.8f)}, {0.6f, engine::Vec3(1.15f)}, {1.2f, engine::Vec3(0.8f)}},
        engine::KeyEase::Smooth);
    matchSkeleton = AddSkeleton(FindWidget("frame/matchSkeleton"), search);
    // This clip and the versus sign's below are both named "vs" but sit on different skeletons.
    // This one turns the note once per loop, and SelectSong's callback compares against its name,
    // so a rename has to be made there too.
    auto draw = std::make_shared<engine::AnimationClip>("vs", drawLoopSeconds, true);
    draw->Add("note", engine::AnimProperty::Rotation,
              {{0.0f, engine::Vec3(0.0f)}, {drawLoopSeconds, engine::Vec3(0.0f, 0.0f, -360.0f)}});
    songSkeleton = AddSkeleton(FindWidget("frame/songSkeleton"), draw);
    auto vs = std::make_shared<engine::AnimationClip>("vs", 0.5f, false);
    vs->Add("vs", engine::AnimProperty::Scale,
            {{0.0f, engine::Vec3(0.0f)}, {0.3f, engine::Vec3(1.3f)}, {0.5f, engine::Vec3(1.0f)}},
            engine::KeyEase::Smooth);
    vsSkeleton = AddSkeleton(FindWidget("frame/vsSkeleton"), vs);
    timeText = FindWidget<engine::ui::Text>("frame/timeText");
    songText = FindWidget<engine::ui::Text>("frame/songText");
    if (!matchSkeleton || !songSkeleton || !vsSkeleton || !timeText || !songText)
        throw std::runtime_error("MatchPanel: the layout lacks a part");
}

void MatchPanel::RefreshUI() {
    // The kit's managers exist only once its root has started them (not in tools and tests).
    if (auto* ads = VintrelTools::AdmobManager::GetInstance()) ads->ShowBanner();
    ++opening_;
    gameRequested = false;
    // Points into the battle manager's own list, not at a copy, so a picture set there later is
    // seen by the next RefreshAvatar.
    userList = &BattleManager::Instance()->UserList();
    matchTime = 0.0f;
    aimLoopNum = 0;
    // Has to be drawn before MatchAction runs, which spreads the card delays over it. curSong is
    // not reset in this method, so SelectSong can fall back on the last battle's song.
    matchSucesTime = engine::Random::Range(minMatchTime, maxMatchTime);
    isSelectSong = false;
    matchSkeleton->gameObject()->SetActive(true);
    matchSkeleton->SetAnimation("search", true);
    timeText->gameObject()->SetActive(true);
    timeText->SetText("0");
    songText->gameObject()->SetActive(false);
    songSkeleton->gameObject()->SetActive(false);
    vsSkeleton->gameObject()->SetActive(false);
    SetPersonData();
    MatchAction();
}

void MatchPanel::SetPersonData() {
    for (int i = 0; i < 4; ++i) {
        RefreshAvatar(i);
        // With fewer than four players in the list, the cards left over get an empty name and
        // "Win: 0", and RefreshAvatar leaves their pictures untouched.
        const BattleUserData* r =
            userList && size_t(i) < userList->size() ? &(*userList)[size_t(i)] : nullptr;
        persons[size_t(i)].name->SetText(r ? r->userName : std::string());
        persons[size_t(i)].win->SetText("Win: " + std::to_string(r ? r->winRate : 0));
    }
}

void MatchPanel::RefreshAvatar(int idx) {
    if (!userList || idx < 0 || size_t(idx) >= userList->size()) return;
    const BattleUserData& r = (*userList)[size_t(idx)];
    Person& p = persons[size_t(idx)];
    // A card without a picture keeps the one it shows.
    if (r.avatar) p.avatar->SetSprite(r.avatar);
    p.flag->gameObject()->SetActive(r.countrySp != nullptr);
    if (r.countrySp) p.flag->SetSprite(r.countrySp);
}

// Gives each card a delay that is not shorter than the one before, with the last card popping
// exactly at matchSucesTime. For t = 6 the first pops at 0.25 s, the second between 0.25 and 2 s,
// the third between the second and 3 s, the fourth at 6 s. As t is at least 5, t / 3 stays above
// firstCardDelay and the ranges do not turn round.
void MatchPanel::MatchAction() {
    const float t = matchSucesTime;
    const float d0 = firstCardDelay;
    const float d1 = engine::Random::Range(d0, t / 3.0f);
    const float d2 = engine::Random::Range(d1, t / 2.0f);
    const std::array<float, 4> delays{d0, d1, d2, t};
    const uint64_t opening = opening_;
    for (int i = 0; i < 4; ++i) {
        Person& p = persons[size_t(i)];
        p.animator->Play("idle");
        engine::Transform& tr = p.root->transform();
        // Drops a timer still running from an earlier opening before a new one starts on the same
        // transform.
        engine::Tweens::Kill(&tr);
        // The card moves to where it already is, so the tween serves purely as a timer. The link
        // ties it to the panel's object, whose members the callback uses.
        engine::DOLocalMove(tr, tr.localPosition(), delays[size_t(i)])
            ->SetLink(gameObject())
            ->OnComplete([this, i, opening] {
                if (opening != opening_) return;
                persons[size_t(i)].animator->Play("pk");
                // Reads the player's entry again, so a picture that arrived after SetPersonData
                // shows when the card lights up.
                RefreshAvatar(i);
            });
    }
}

void MatchPanel::Update() {
    if (matchTime >= matchSucesTime + drawAfterMatch && !isSelectSong) {
        // Set before the call so the draw happens once per opening. With matchSucesTime at 6, it
        // comes on the first frame that finds matchTime at 6.5 or more.
        isSelectSong = true;
        SelectSong();
    }
    matchTime += engine::Time::deltaTime();
    timeText->SetText(WholeSeconds(matchTime));
}

void MatchPanel::SelectSong() {
    DataManager* dm = DataManager::Instance();
    const std::vector<SongDataPtr>& songs = dm->GetAllSongList("normal");
    // Finds the song's Online level, or null when it has none; only such a level can become
    // curSong.
    auto onlineLevel = [dm](const SongDataPtr& song) -> SongDataPtr {
        if (!song) return nullptr;
        for (const SongDataPtr& lv : dm->GetLevelListBySongID(song->SongID))
            if (lv && lv->Difficulty == SongDifficulty::Online) return lv;
        return nullptr;
    };
    if (!songs.empty()) {
        // The upper bound has to be exclusive, as pick indexes the list directly. The search
        // further down wraps round: with 5 songs and pick 3 it tries 4, 0, 1 and 2.
        const size_t pick = size_t(engine::Random::Range(0, int(songs.size())));
        if (SongDataPtr lv = onlineLevel(songs[pick])) {
            curSong = lv;
        } else if (!curSong) {
            // A song without a battle level keeps the last battle's song; the first battle has
            // none to keep, so it takes the next song of the list that has one.
            for (size_t k = 1; k < songs.size() && !curSong; ++k)
                curSong = onlineLevel(songs[(pick + k) % songs.size()]);
        }
    } else {
        // The show runs on without a draw; curSong is then the song kept from before or null, and
        // PlayGame handles both.
        engine::LogError("MatchPanel: no songs to draw from");
    }
    matchSkeleton->gameObject()->SetActive(false);
    songSkeleton->gameObject()->SetActive(true);
    const uint64_t opening = opening_;
    Invoke(
        [this, opening] {
            if (opening == opening_) PlayVsAnim();
        },
        vsAfterDraw);
    songText->SetText(curSong ? curSong->SongName : std::string());
    songSkeleton->ClearTrack();
    songSkeleton->onComplete = [this, opening](const std::string& name) {
        if (name != "vs" || opening != opening_) return;
        // Counts finished turns of the note. Three turns of 0.6 s take 1.8 s, by which time the
        // versus sign, started at 1 s and 0.5 s long, has come to rest.
        aimLoopNum += 1;
        if (aimLoopNum >= drawLoops) {
            songSkeleton->onComplete = nullptr;
            songSkeleton->gameObject()->SetActive(false);
            aimLoopNum = 0;
            ShowSongName();
            Invoke(
                [this, opening] {
                    if (opening == opening_) PlayGame();
                },
                playAfterName);
        }
    };
    songSkeleton->SetAnimation("vs", true);
    timeText->gameObject()->SetActive(false);
}

void MatchPanel::PlayVsAnim() {
    vsSkeleton->gameObject()->SetActive(true);
    vsSkeleton->SetAnimation("vs", false);
}

void MatchPanel::ShowSongName() {
    songText->gameObject()->SetActive(true);
}

void MatchPanel::PlayGame() {
    // One hand-over per opening; RefreshUI clears the flag.
    if (gameRequested) return;
    gameRequested = true;
    UIManager* ui = UIManager::Instance();
    ui->HidePanel(UIType::MATCH, false);
    // With no level to hand over, the preparation panel opens without a song and the error is
    // logged.
    if (!curSong) {
        ui->ShowPanel(UIType::DOWNLOAD, true);
        engine::LogError("MatchPanel: no battle level to play");
        return;
    }
    ShowSongPanel(UIType::DOWNLOAD, true, curSong);
}

}  // namespace tavorix
