#pragma once
// Scores detected onsets against known ones, as onset-detection evaluations do: each true onset
// matches at most one detection within the tolerance (nearest first, in time order), precision
// is matched / detected, recall matched / true, F the harmonic mean of the two.
#include <vector>

namespace music {

struct OnsetScore {
    int truth = 0, detected = 0, matched = 0;
    double precision = 0, recall = 0, f = 0;
};

OnsetScore ScoreOnsets(const std::vector<double>& detected, const std::vector<double>& truth,
                       double tolerance = 0.05);

// A tempo is right within `within` (0.04: 4 %) of the true one.
bool TempoMatches(double detected, double truth, double within = 0.04);

}  // namespace music
