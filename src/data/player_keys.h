/*
 * Supplies the text of the game's preference keys and a way to turn a stored key back into its
 * description. Callers take a fixed key from a constant, or have a builder join a number or text
 * to one; the table pairs each key constant with its form, value type, default and meaning. Find
 * runs the other way and matches a concrete key against the table's rows. Nothing here touches the
 * preference store or holds changing state, so no order of calls is needed. A new key needs both
 * its constant and a row, or Find will not know it.
 */
#pragma once
// Every preference key the game uses, in one place. Code that reads or writes the preference
// store takes its key from here and never spells a key itself, so a key can be looked up,
// renamed or inspected by a tool without hunting through the game.
//
// Keys formed with a number (a level id, a theme or ball id, a task id) or a package name have
// a builder function; the fixed part of such a key is a constant too.
//
// Header-only so the song records and the rule managers below the player record can use it.
#include <array>
#include <string>
#include <string_view>

namespace tavorix {

// Everything in it is static, so no object is needed. The constants' values are what lies in
// players' saves: changing the text of one, even in case or spelling, leaves the old value behind
// under the old key and makes the new key read its default.
struct PlayerPrefsKeys {
    // ---- Player record ----------------------------------------------------------------------
    static constexpr const char* firstEnterGame = "firstEnterGame";
    // The rule managers change coins, energy, notes and tickets through PlayerAccount rather than
    // through these keys, because the player record keeps its own copy in memory and a direct
    // write would leave that copy stale.
    static constexpr const char* playerCoin = "PlayerCoin";
    static constexpr const char* playerPower = "PlayerPower";
    static constexpr const char* playerStar = "PlayerStar";
    static constexpr const char* playerTicket = "PlayerTicket";
    static constexpr const char* playerNote = "PlayerNote";
    static constexpr const char* playerSensitivity = "PlayerSensitivity";
    // An Int strength, not an on/off flag, unlike the ownership entries below, which use 0 and 1.
    static constexpr const char* playerVibration = "PlayerVibration";
    static constexpr const char* playerBgmVolume = "PlayerBgmVolume";
    static constexpr const char* playerSoundsVolume = "PlayerSoundsVolume";
    static constexpr const char* playerIsUnlimited = "PlayerIsUnlimited";
    static constexpr const char* playerIsRemoveAd = "PlayerIsRemoveAd";
    static constexpr const char* playerIsVIP = "PlayerIsVIP";
    // Runs opposite to firstEnterGame: it is 1 during the first play and goes back to 0, so 0 can
    // mean either before the first start or after the first play. firstEnterGame tells the two
    // apart.
    static constexpr const char* playerIsFirstPlay = "PlayerIsFirstPlay";
    // Its default is the empty text, not defaultDateTimeText as for dailyTime, so a reader must
    // handle empty text before parsing a time.
    static constexpr const char* playerRecordEnergyTime = "PlayerRecordEnergyTime";
    static constexpr const char* trialThemeNum = "TrialThemeNum";
    static constexpr const char* battleGameNum = "BattleGameNum";
    static constexpr const char* battleGameNumWin = "BattleGameNumWin";
    // An absent key stands for 3, so a read has to pass defaultQualityLevel; a plain fallback of 0
    // would give a fresh save another level than the table promises.
    static constexpr const char* playerQualityLevel = "PlayerQualityLevel";
    static constexpr const char* playerGameOverVideoPro = "PlayerGameOverVideoPro";
    static constexpr const char* dailyTime = "DailyTime";
    static constexpr const char* showRateTime = "ShowRateTime";
    static constexpr const char* isRate = "IsRate";
    static constexpr const char* isAcceptProctol = "IsAcceptProctol";
    // Holds the count the player last saw, not the current one; the difference between the two is
    // what is new.
    static constexpr const char* newSongNum = "NewSongNum";
    // An absent key means 1, so a fresh save still has the badge to show. Read it with
    // defaultShowShopRed.
    static constexpr const char* showShopRed = "ShowShopRed";
    // A list position, not a level id, so it must not be handed to UnlockSong, LevelScore or the
    // other builders that take a levelID.
    static constexpr const char* playSongIdx = "PlaySongIdx";
    static constexpr const char* canShowTrialTheme = "CanShowTrialTheme";
    static constexpr const char* saveVersion = "SaveVersion";
    static constexpr const char* playerUserId = "PlayerUserId";
    // The table gives -300 to 300 as the range of both offsets, while the Int type admits more, so
    // code that writes them has to keep to the range itself.
    static constexpr const char* audioOffsetMs = "AudioOffsetMs";
    static constexpr const char* visualOffsetMs = "VisualOffsetMs";
    static constexpr const char* colourBlindTiles = "ColourBlindTiles";

    // The number comes first in these keys, so a tool that groups keys by their beginning cannot
    // gather them; it has to test the ending, as Find does for Form::NumberPrefix.
    static constexpr const char* unlockSongSuffix = "UnlockSong";                  // LevelID + ...
    static constexpr const char* playerThemeUnlockPrefix = "PlayerThemeUnlock";    // ... + id
    static constexpr const char* playerSelectThemePrefix = "PlayerSelectTheme";    // ... + id
    static constexpr const char* setThemeVideoTimesPrefix = "SetThemeVideoTimes";  // ... + id
    static constexpr const char* playerThemeStarVideoPrefix = "PlayerThemeStarVideo";  // + id

    // The suffix starts with a letter, so the digits end where it begins and two levels cannot
    // share a key.
    static std::string UnlockSong(int levelID) {
        return std::to_string(levelID) + unlockSongSuffix;
    }
    // Themes (2..7) and balls (1001..1012) share these two.
    static std::string PlayerThemeUnlock(int id) {
        // Theme and ball ids do not overlap, which is what lets them share a prefix: theme 5 gives
        // PlayerThemeUnlock5 and ball 1005 gives PlayerThemeUnlock1005. A new kind of item needs
        // ids outside both ranges.
        return playerThemeUnlockPrefix + std::to_string(id);
    }
    // Selection is one flag per id rather than one key holding the chosen id, so changing the
    // selection means clearing the old id's flag as well as setting the new one.
    static std::string PlayerSelectTheme(int id) {
        return playerSelectThemePrefix + std::to_string(id);
    }
    // Counts videos towards the theme itself; PlayerThemeStarVideo counts the bonus stars that
    // videos gave, so the two are not interchangeable.
    static std::string SetThemeVideoTimes(int id) {
        return setThemeVideoTimesPrefix + std::to_string(id);
    }
    static std::string PlayerThemeStarVideo(int themeID) {
        return playerThemeStarVideoPrefix + std::to_string(themeID);
    }

    // ---- Song records (per level) -------------------------------------------------------------
    static constexpr const char* levelScoreSuffix = "LevelScore";
    static constexpr const char* levelStarSuffix = "LevelStar";
    static constexpr const char* isFavoriteSuffix = "IsFavorite";
    // The same level id gives three separate records: 1003 leads to 1003LevelScore, 1003LevelStar
    // and 1003IsFavorite. Clearing a level's record means removing each of them.
    static std::string LevelScore(int levelID) {
        return std::to_string(levelID) + levelScoreSuffix;
    }
    static std::string LevelStar(int levelID) { return std::to_string(levelID) + levelStarSuffix; }
    static std::string IsFavorite(int levelID) {
        return std::to_string(levelID) + isFavoriteSuffix;
    }

    // ---- Tasks --------------------------------------------------------------------------------
    static constexpr const char* taskCompleteCountPrefix = "TaskCompleteCount";
    static constexpr const char* taskCompleteValuePrefix = "TaskCompleteValue";
    static constexpr const char* dailyTaskTime = "DailyTaskTime";
    // Counts claims, while TaskCompleteValue holds progress. Task 4 therefore has two keys,
    // TaskCompleteCount4 and TaskCompleteValue4, and resetting one leaves the other as it was.
    static std::string TaskCompleteCount(int id) {
        return taskCompleteCountPrefix + std::to_string(id);
    }
    static std::string TaskCompleteValue(int id) {
        return taskCompleteValuePrefix + std::to_string(id);
    }

    // ---- Daily challenge ---------------------------------------------------------------------
    static constexpr const char* dailySongIndex = "DailySongIndex";
    // Belongs with dailySongIndex: the index says which song, this text when it last changed.
    // Writing one without the other leaves a song paired with the wrong change time.
    static constexpr const char* dailySongTime = "DailySongTime";
    // Two fixed keys below begin with this same text, so a bare prefix test would mix them up with
    // the per-id claims. Only a number after it makes a claim key, such as DailySongAcieveMent0.
    static constexpr const char* dailySongAcieveMentPrefix = "DailySongAcieveMent";  // ... + id
    static constexpr const char* dailySongAcieveMentComplete = "DailySongAcieveMentComplete";
    static constexpr const char* dailySongAcieveMentCompleteDays =
        "DailySongAcieveMentCompleteDays";
    static std::string DailySongAcieveMent(int id) {
        return dailySongAcieveMentPrefix + std::to_string(id);
    }

    // ---- Battle -------------------------------------------------------------------------------
    static constexpr const char* mycountrycode = "mycountrycode";

    // ---- Ads ------------------------------------------------------------------------------------
    static constexpr const char* dailyWatchOurAdsCount = "DailyWatchOurAdsCount";
    // The day that dailyWatchOurAdsCount belongs to. The count says nothing about today until this
    // has been compared with the current day; the interstitial pair below works the same way.
    static constexpr const char* lastDailyWatchOurAdsTime = "LastDailyWatchOurAdsTime";
    static constexpr const char* dailyInterstitialOurAdsCount = "DailyInterstitialOurAdsCount";
    static constexpr const char* lastDailyInterstitialOurAdsTime =
        "LastDailyInterstitialOurAdsTime";

    // ---- Cross-promotion -----------------------------------------------------------------------
    static constexpr const char* appIsNewPrefix = "appIsNew";  // ... + package identifier
    // No separator stands between prefix and package, so com.example.game gives
    // appIsNewcom.example.game. An empty package gives the bare prefix, which Find does not
    // recognise.
    static std::string AppIsNew(const std::string& pkg) { return appIsNewPrefix + pkg; }

    // ---- Social and platform sign-in -----------------------------------------------------------
    static constexpr const char* facebookIsLoggedIn = "VintrelTools_facebookIsLoggedIn";
    static constexpr const char* facebookID = "VintrelTools_facebookID";
    static constexpr const char* facebookName = "VintrelTools_facebookName";
    // A path on this device, so it means nothing on another one; facebookAvatarUrl is the address
    // form of the same picture.
    static constexpr const char* facebookAvatarPath = "VintrelTools_facebookAvatarPath";
    static constexpr const char* facebookAvatarUrl = "VintrelTools_facebookAvatarUrl";
    static constexpr const char* playerAppleUserId = "PlayerAppleUserId";
    static constexpr const char* playerAppleUserName = "PlayerAppleUserName";

    // ---- The ledger (player/wallet_book.h)
    // --------------------------------------------------------
    static constexpr const char* ledgerDevice = "LedgerDevice";
    // One Text value holds the totals of all devices as JSON, so a writer has to keep the other
    // devices' totals when it updates its own.
    static constexpr const char* ledgerCounters = "LedgerCounters";
    static constexpr const char* ledgerEntryCount = "LedgerEntryCount";
    static constexpr const char* ledgerEntryPrefix = "LedgerEntry";  // ... + entry number
    // The value is the number of the entry that paid the grant, not a plain flag, so it leads from
    // a grant id to its LedgerEntry record. The colon marks where the free text starts.
    static constexpr const char* ledgerPaidPrefix = "LedgerPaid:";   // ... + grant id
    // Ids of runs and video requests are numbered from this count, so setting it back would hand
    // out numbers already used.
    static constexpr const char* ledgerStarts = "LedgerStarts";
    // When a setting that follows the account was last changed here (seconds since 1970 of the
    // game's clock, as text): the later change wins when saves merge.
    static constexpr const char* settingTimePrefix = "SettingTime:";  // ... + the setting's key
    // Takes a complete key, which may itself be a formed one: SettingTime(PlayerSelectTheme(5))
    // gives SettingTime:PlayerSelectTheme5. Find reports that as the SettingTime row, not as the
    // theme's.
    static std::string SettingTime(const std::string& key) { return settingTimePrefix + key; }
    static std::string LedgerEntry(int n) { return ledgerEntryPrefix + std::to_string(n); }
    static std::string LedgerPaid(const std::string& grantId) { return ledgerPaidPrefix + grantId; }

    // ---- Defaults that are not 0, 0.0 or "" ----------------------------------------------------
    static constexpr int defaultQualityLevel = 3;
    // The table repeats the numeric defaults as text ("3", "1" and "-1") and nothing ties the two
    // together, so a changed default must be edited in both places.
    static constexpr int defaultShowShopRed = 1;
    // Lies outside the positions of a list that starts at 0, so a save without a chosen song is
    // not taken for one that has the first song.
    static constexpr int defaultDailySongIndex = -1;
    // Month and day have no leading zero, so whatever parses these texts has to accept single
    // digits. The four table rows that default to a time all use this constant.
    static constexpr const char* defaultDateTimeText = "1970-1-1 00:00:00";
    // Text although it looks like a number: both ad-day rows have Type::Text, so the value is read
    // as a string and compared as one.
    static constexpr const char* defaultLastOurAdsTime = "0";

    // ---- The table ------------------------------------------------------------------------------
    enum class Type { Int, Float, Text };
    // Says which part of a key the row's text covers and so how Find tests it. A new form needs a
    // case in Find's switch as well, or its rows will not match.
    enum class Form {
        Fixed,         // the text is the whole key
        NumberPrefix,  // decimal number + text   (1003UnlockSong)
        NumberSuffix,  // text + decimal number   (PlayerThemeUnlock5)
        TextSuffix,    // text + any text         (appIsNew + package)
    };
    // A plain aggregate, which lets the table list its rows in braces in exactly this field order.
    // The pointers refer to string literals and stay valid for the whole program.
    struct Info {
        const char* text;
        Form form;
        Type type;
        const char* defaultValue;  // as text: "0", "0.0", "" ...
        const char* owner;         // the part of the game that gives the key its meaning
        const char* meaning;
    };

    // std::to_array counts the rows, so one can be added without touching a size. The constants
    // must stay declared above this point because the initialiser uses them. Among formed rows the
    // first match wins, so a new prefix or suffix must not also fit keys of an earlier row.
    static constexpr auto table = std::to_array<Info>({
        {firstEnterGame, Form::Fixed, Type::Int, "0", "player",
         "1 once the first-start values were written"},
        {playerCoin, Form::Fixed, Type::Int, "0", "player", "coins"},
        {playerPower, Form::Fixed, Type::Int, "0", "player", "energy"},
        {playerStar, Form::Fixed, Type::Int, "0", "player",
         "stars collected over all normal levels"},
        {playerTicket, Form::Fixed, Type::Int, "0", "player", "daily-challenge tickets"},
        {playerNote, Form::Fixed, Type::Int, "0", "player", "notes (second currency)"},
        {playerSensitivity, Form::Fixed, Type::Float, "0.0", "player", "steering sensitivity"},
        {playerVibration, Form::Fixed, Type::Int, "0", "player", "vibration strength, 0 to 100"},
        {playerBgmVolume, Form::Fixed, Type::Float, "0.0", "player", "music volume"},
        {playerSoundsVolume, Form::Fixed, Type::Float, "0.0", "player", "effects volume"},
        {playerIsUnlimited, Form::Fixed, Type::Int, "0", "player", "unlimited energy owned"},
        {playerIsRemoveAd, Form::Fixed, Type::Int, "0", "player", "ad removal owned"},
        {playerIsVIP, Form::Fixed, Type::Int, "0", "player", "VIP owned"},
        {playerIsFirstPlay, Form::Fixed, Type::Int, "0", "player",
         "1 from the first start until the first game-over screen or the first return home from "
         "the settings"},
        {playerRecordEnergyTime, Form::Fixed, Type::Text, "", "player",
         "start of the current energy regeneration period"},
        {trialThemeNum, Form::Fixed, Type::Int, "0", "player", "trial-theme run counter"},
        {battleGameNum, Form::Fixed, Type::Int, "0", "player", "battles started"},
        {battleGameNumWin, Form::Fixed, Type::Int, "0", "player", "battles won"},
        {playerQualityLevel, Form::Fixed, Type::Int, "3", "player", "graphics quality level"},
        {unlockSongSuffix, Form::NumberPrefix, Type::Int, "0", "player",
         "1 when the level was unlocked with coins or a video"},
        {playerThemeUnlockPrefix, Form::NumberSuffix, Type::Int, "0", "player",
         "1 when theme or ball id is owned"},
        {playerSelectThemePrefix, Form::NumberSuffix, Type::Int, "0", "player",
         "1 when theme or ball id is selected"},
        {setThemeVideoTimesPrefix, Form::NumberSuffix, Type::Int, "0", "player",
         "videos watched towards theme id"},
        {playerThemeStarVideoPrefix, Form::NumberSuffix, Type::Int, "0", "player",
         "bonus stars earned by videos towards a star-unlocked theme"},
        {playerGameOverVideoPro, Form::Fixed, Type::Float, "0.0", "player",
         "chance value of the game-over video offer"},
        {dailyTime, Form::Fixed, Type::Text, defaultDateTimeText, "player",
         "when the daily reward was last handled"},
        {showRateTime, Form::Fixed, Type::Text, defaultDateTimeText, "player",
         "when the rating prompt was last dismissed"},
        {isRate, Form::Fixed, Type::Int, "0", "player", "1 once the player rated"},
        {isAcceptProctol, Form::Fixed, Type::Int, "0", "player", "1 once the terms were accepted"},
        {newSongNum, Form::Fixed, Type::Int, "0", "player",
         "new-song count last seen by the player"},
        {showShopRed, Form::Fixed, Type::Int, "1", "player", "shop badge still to be shown"},
        {playSongIdx, Form::Fixed, Type::Int, "0", "player",
         "listIndex of the last normal song started"},
        {canShowTrialTheme, Form::Fixed, Type::Int, "0", "player",
         "1 once the trial-theme offer was shown"},
        {saveVersion, Form::Fixed, Type::Int, "0", "player, save", "version of the local save"},
        {playerUserId, Form::Fixed, Type::Text, "", "player, save", "game-server user id"},
        {audioOffsetMs, Form::Fixed, Type::Int, "0", "settings",
         "audio offset of the run's music clock, ms, -300 to 300 (positive: heard late)"},
        {visualOffsetMs, Form::Fixed, Type::Int, "0", "settings",
         "visual offset of the run's ball, ms, -300 to 300 (positive: seen late, drawn ahead)"},
        {colourBlindTiles, Form::Fixed, Type::Int, "0", "settings",
         "1: the run's tiles and ball in the colour-blind palette"},
        {levelScoreSuffix, Form::NumberPrefix, Type::Int, "0", "song record",
         "best score of a level"},
        {levelStarSuffix, Form::NumberPrefix, Type::Int, "0", "song record",
         "best stars of a level"},
        {isFavoriteSuffix, Form::NumberPrefix, Type::Int, "0", "song record", "favourite flag"},
        {taskCompleteCountPrefix, Form::NumberSuffix, Type::Int, "0", "tasks",
         "times task id was claimed"},
        {taskCompleteValuePrefix, Form::NumberSuffix, Type::Int, "0", "tasks",
         "progress of task id"},
        {dailyTaskTime, Form::Fixed, Type::Text, defaultDateTimeText, "tasks",
         "last daily-task reset"},
        {dailySongIndex, Form::Fixed, Type::Int, "-1", "daily challenge",
         "index of today's challenge song"},
        {dailySongTime, Form::Fixed, Type::Text, defaultDateTimeText, "daily challenge",
         "when the challenge song last changed"},
        {dailySongAcieveMentPrefix, Form::NumberSuffix, Type::Int, "0", "daily challenge",
         "challenge achievement id (0 or 1) claimed"},
        {dailySongAcieveMentComplete, Form::Fixed, Type::Int, "0", "daily challenge",
         "today's challenge completed"},
        {dailySongAcieveMentCompleteDays, Form::Fixed, Type::Int, "0", "daily challenge",
         "consecutive completed challenge days"},
        {mycountrycode, Form::Fixed, Type::Text, "", "battle", "the player's country code"},
        {dailyWatchOurAdsCount, Form::Fixed, Type::Int, "0", "ads",
         "house rewarded ads watched today"},
        {lastDailyWatchOurAdsTime, Form::Fixed, Type::Text, defaultLastOurAdsTime, "ads",
         "day of that count"},
        {dailyInterstitialOurAdsCount, Form::Fixed, Type::Int, "0", "ads",
         "house interstitials shown today"},
        {lastDailyInterstitialOurAdsTime, Form::Fixed, Type::Text, defaultLastOurAdsTime, "ads",
         "day of that count"},
        {appIsNewPrefix, Form::TextSuffix, Type::Int, "0", "promotion",
         "1 once a promoted app was seen"},
        {facebookIsLoggedIn, Form::Fixed, Type::Text, "", "social login", "\"true\" or \"false\""},
        {facebookID, Form::Fixed, Type::Text, "", "social login", "social user id"},
        {facebookName, Form::Fixed, Type::Text, "", "social login", "social user name"},
        {facebookAvatarPath, Form::Fixed, Type::Text, "", "social login",
         "local path of the social avatar"},
        {facebookAvatarUrl, Form::Fixed, Type::Text, "", "social login",
         "address of the social avatar"},
        {playerAppleUserId, Form::Fixed, Type::Text, "", "social login",
         "platform sign-in user id"},
        {playerAppleUserName, Form::Fixed, Type::Text, "", "social login",
         "platform sign-in user name"},
        {ledgerDevice, Form::Fixed, Type::Text, "", "ledger", "this data folder's device id"},
        {ledgerCounters, Form::Fixed, Type::Text, "", "ledger",
         "earned and spent totals of every device (JSON)"},
        {ledgerEntryCount, Form::Fixed, Type::Int, "0", "ledger", "entries booked here"},
        {ledgerEntryPrefix, Form::NumberSuffix, Type::Text, "", "ledger",
         "one booked change (JSON: id, currency, amount)"},
        {ledgerPaidPrefix, Form::TextSuffix, Type::Int, "0", "ledger",
         "entry number that paid the grant id"},
        {ledgerStarts, Form::Fixed, Type::Int, "0", "ledger",
         "times the book was opened here (numbers the ids of runs and video requests)"},
        {settingTimePrefix, Form::TextSuffix, Type::Text, "", "player",
         "when that setting was last changed here (seconds since 1970)"},
    });

    // The table row a concrete key belongs to ("1003UnlockSong" -> the UnlockSong row), or
    // nullptr for a key the game does not use. Whole keys win over formed ones, so
    // "DailySongAcieveMentComplete" is not read as "DailySongAcieveMent" + an id.
    static const Info* Find(std::string_view key) {
        // Fixed keys get a pass of their own so that the result does not depend on where a fixed
        // row stands among the formed ones. The comparison is exact, including case.
        for (const Info& info : table)
            if (info.form == Form::Fixed && key == info.text) return &info;
        // Accepts what std::to_string makes of an int: digits with an optional minus in front. It
        // checks the shape and not the size, so leading zeros and numbers too long for an int pass
        // too.
        auto isNumber = [](std::string_view s) {
            if (!s.empty() && s.front() == '-') s.remove_prefix(1);
            // Tested after the sign is taken off, so a lone minus is refused as well as an empty
            // text.
            if (s.empty()) return false;
            for (char c : s)
                if (c < '0' || c > '9') return false;
            return true;
        };
        for (const Info& info : table) {
            const std::string_view text = info.text;
            switch (info.form) {
                case Form::Fixed:
                    break;
                case Form::NumberPrefix:
                    // The size test demands at least one character beside the suffix, so a bare
                    // UnlockSong is no key. For 1003UnlockSong, 14 characters less the suffix's 10
                    // leave the first 4, 1003, to be checked.
                    if (key.size() > text.size() && key.ends_with(text) &&
                        isNumber(key.substr(0, key.size() - text.size())))
                        return &info;
                    break;
                case Form::NumberSuffix:
                    // PlayerThemeUnlock5 has 18 characters and the prefix 17, so substr(17) leaves
                    // 5. LedgerEntryCount begins with LedgerEntry too, but Count is not a number.
                    if (key.size() > text.size() && key.starts_with(text) &&
                        isNumber(key.substr(text.size())))
                        return &info;
                    break;
                case Form::TextSuffix:
                    // Whatever follows the prefix is accepted unchecked, so a match shows the kind
                    // of key and not that the package, grant or setting named in it exists.
                    if (key.size() > text.size() && key.starts_with(text)) return &info;
                    break;
            }
        }
        // Callers must test for this before using the row. A found row points into the static
        // table, so it may be kept and is not to be freed.
        return nullptr;
    }
};

}  // namespace tavorix
