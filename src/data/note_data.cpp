#include "data/note_data.h"

#include "data/row_reader.h"

namespace tavorix {

NoteData::NoteData(const nlohmann::json& row) {
    const RowReader r(row, "level row");
    Time = r.Int(0, "Time");
    if (r.Has(1)) Path = r.Text(1, "Path");
    // A value outside the known kinds is carried as it is; it scores like the kinds without a
    // table entry.
    if (r.Has(2)) Type = static_cast<NoteType>(int64_t(r.Int(2, "Type")) - 1);
    if (r.Has(3)) Length = r.IntOr(3, "Length", 0);
    if (r.Has(4)) Offset = r.Text(4, "Offset");
    if (r.Has(5)) HitInterval = r.IntOr(5, "HitInterval", 0);
    if (r.Has(6)) MoveSpeed = r.FloatOr(6, "MoveSpeed", 0.0f);
}

bool NoteData::IsCoinRow(const nlohmann::json& row) {
    if (!row.is_array() || row.size() < 3) return false;
    const auto& e = row[2];
    if (e.is_array() || e.is_object()) return false;
    return ElementText(e) == "5";
}

}  // namespace tavorix
