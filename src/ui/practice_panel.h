#pragma once
// The practice panel (PRACTICE, stacked): a song level played for practice. The player picks
// the rate (0.5x to 1.5x in steps of 0.05) and, if they like, a part of the song to loop: the
// first tap on the song's bar (its sections marked) sets where the part starts, the second where
// it ends ("Whole song" clears it). Play prepares the song as a normal run would and starts a
// practice run, which books nothing and costs no energy; the panel says so. A practice run that
// is over comes back here with what it played, ready to go again.
//
//   auto* p = UIManager::Instance()->ShowPanel(UIType::PRACTICE, true);
//   static_cast<PracticePanel*>(p)->InitData(level);        // from the grade panel, the song row
//   static_cast<PracticePanel*>(p)->ShowRunOver(settings, line);   // the run's end
#include <string>
#include <vector>

#include "data/practice.h"
#include "data/song_data.h"
#include "ui/ui_base.h"

namespace tavorix {

class PracticePanel : public UIBase {
public:
    static void Register();

    SongDataPtr curSong;
    PracticeSettings settings;  // what Play starts
    double songSeconds = 0.0;
    std::vector<double> sections;  // seconds, marked on the bar
    bool pickingEnd = false;       // the next tap on the bar sets the loop's end

    // A level to practise: the rate and loop the player used last for it stay.
    void InitData(const SongDataPtr& level);
    // The practice run of `settings` is over: `line` says how it went.
    void ShowRunOver(const SongDataPtr& level, const PracticeSettings& settings,
                     const std::string& line);
    void StepRate(int steps);  // +1 / -1: 0.05 faster or slower, within 0.5x to 1.5x
    // A tap at fraction f (0 to 1) of the bar: the loop's start, then its end (snapped to a
    // section mark within 1% of the song).
    void TapBar(double f);
    void ClearLoop();
    void Play();
    void CloseClick() override;
    bool runOver() const { return runOver_; }

    // Seconds a tap at fraction f of the bar stands for, snapped to a section within 1%.
    double SecondsAt(double f) const;

protected:
    void OnCreate() override;

private:
    void Refresh();
    void ShowMarks();
    bool runOver_ = false;  // opened at a practice run's end: closing leaves the run
};

}  // namespace tavorix
