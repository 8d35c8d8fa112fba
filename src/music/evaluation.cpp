#include "music/evaluation.h"

#include <algorithm>
#include <cmath>

namespace music {

OnsetScore ScoreOnsets(const std::vector<double>& detected, const std::vector<double>& truth,
                       double tolerance) {
    std::vector<double> d = detected, t = truth;
    std::sort(d.begin(), d.end());
    std::sort(t.begin(), t.end());
    OnsetScore s;
    s.truth = int(t.size());
    s.detected = int(d.size());
    // Both lists are sorted, so a walk that pairs each true onset with the first unused
    // detection inside its window is a maximum matching for a window this narrow.
    size_t j = 0;
    for (double x : t) {
        while (j < d.size() && d[j] < x - tolerance) ++j;
        if (j < d.size() && d[j] <= x + tolerance) {
            ++s.matched;
            ++j;
        }
    }
    s.precision = s.detected ? double(s.matched) / s.detected : 0.0;
    s.recall = s.truth ? double(s.matched) / s.truth : 0.0;
    s.f = s.precision + s.recall > 0 ? 2 * s.precision * s.recall / (s.precision + s.recall) : 0.0;
    return s;
}

bool TempoMatches(double detected, double truth, double within) {
    return truth > 0 && std::fabs(detected - truth) <= within * truth;
}

}  // namespace music
