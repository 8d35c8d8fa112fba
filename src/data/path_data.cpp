#include "data/path_data.h"

#include "data/row_reader.h"

namespace tavorix {

PathData::PathData(const nlohmann::json& row) {
    const RowReader r(row, "path-weight row");
    Title = r.Text(0, "Title");
    static const char* names[4] = {"CountWeight[0]", "CountWeight[1]", "CountWeight[2]",
                                   "CountWeight[3]"};
    for (size_t i = 0; i < 4; ++i) {
        CountWeight[i] = r.Int(i + 1, names[i]);
        // The lane lottery holds each change twice per unit of weight: a weight in the billions
        // would build a list no memory holds, and a negative one means nothing.
        if (CountWeight[i] < 0 || CountWeight[i] > kMaxWeight)
            throw RowError("path-weight row \"" + Title + "\": " + names[i] + " " +
                           std::to_string(CountWeight[i]) + " is not a weight from 0 to " +
                           std::to_string(kMaxWeight));
    }
    for (const std::string& piece : SplitText(r.Text(5, "SingleOffset"), ';')) {
        float v = 0;
        if (!ParseFloat(piece, v)) {
            throw RowError("path-weight row: position 5 (SingleOffset) piece \"" + piece +
                           "\" is not a decimal number");
        }
        SingleOffset.push_back(v);
    }
    // The lane draw adds each change as often as its weight; without a change of 0 or 1 lanes
    // some lane would have no allowed move and the draw would never end.
    if (CountWeight[0] <= 0 && CountWeight[1] <= 0) {
        throw RowError("path-weight row \"" + Title +
                       "\": a change of 0 or of 1 lanes needs a weight above zero");
    }
}

}  // namespace tavorix
