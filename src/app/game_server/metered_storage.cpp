/*
 * Wraps another Storage and measures the calls that pass through it. Each measured method forwards
 * to the inner storage inside Timed, which records the duration and counts a StorageError before
 * passing it on. The counters sit in a map filled by the constructor, and MetricsText writes them
 * out as Prometheus text. The inner storage is held by reference and has to outlive this object.
 */
#include "app/game_server/metered_storage.h"

#include <chrono>
#include <sstream>

namespace tavorix::gameserver {

namespace {
// Each name given to Timed must be listed here, because Timed looks it up with at(), which throws
// std::out_of_range for an unknown one.
constexpr const char* kOps[] = {"login",    "find",       "save", "add_identity",
                                "identity", "add_events", "ping"};
}

MeteredStorage::MeteredStorage(Storage& inner) : inner_(inner) {
    // operator[] builds the entry in place, which Op needs because its atomic cannot be copied.
    // With the map fixed from here on, concurrent calls can look entries up without a lock, and an
    // operation never called still shows up with zero.
    for (const char* op : kOps) ops_[op];
}

// The return type is deduced, so this definition has to stay above the methods that call it.
template <typename F>
auto MeteredStorage::Timed(const char* op, F&& f) {
    Op& o = ops_.at(op);
    const auto start = std::chrono::steady_clock::now();
    // Records the time in its destructor, so a call that throws is measured just like one that
    // returns, including for methods that return void.
    struct Observe {
        Op& o;
        std::chrono::steady_clock::time_point start;
        ~Observe() {
            o.seconds.Observe(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    } observe{o, start};
    try {
        return f();
    } catch (const StorageError&) {
        // Relaxed order is enough for a counter on which no other data depends. Exceptions of
        // other types are timed but not counted.
        o.errors.fetch_add(1, std::memory_order_relaxed);
        throw;
    }
}

std::string MeteredStorage::Login(const std::string& kind, const std::string& key,
                                  const std::string& userName) {
    return Timed("login", [&] { return inner_.Login(kind, key, userName); });
}

std::optional<Account> MeteredStorage::Find(const std::string& userId) {
    return Timed("find", [&] { return inner_.Find(userId); });
}

SaveResult MeteredStorage::Save(const std::string& userId, int64_t version,
                                const std::string& perData, int64_t& storedVersion) {
    return Timed("save", [&] { return inner_.Save(userId, version, perData, storedVersion); });
}

// The merging save is the save the API makes: timed as "save".
SaveResult MeteredStorage::MergeSave(const std::string& userId, const SaveMerge& merge,
                                     int64_t& storedVersion) {
    return Timed("save", [&] { return inner_.MergeSave(userId, merge, storedVersion); });
}

void MeteredStorage::AddIdentity(const std::string& id, const std::string& name,
                                 const std::string& tokenHash) {
    Timed("add_identity", [&] { inner_.AddIdentity(id, name, tokenHash); });
}

std::optional<Identity> MeteredStorage::IdentityByToken(const std::string& tokenHash) {
    return Timed("identity", [&] { return inner_.IdentityByToken(tokenHash); });
}

void MeteredStorage::AddEvents(const std::vector<AnalyticsEvent>& events,
                               const std::string& peer) {
    Timed("add_events", [&] { inner_.AddEvents(events, peer); });
}

bool MeteredStorage::Ping() {
    // A ping that fails is a database error too, though the backend answers it with false.
    const bool ok = Timed("ping", [&] { return inner_.Ping(); });
    // No double count: if the inner ping throws a StorageError, Timed counts it and the exception
    // skips this line.
    if (!ok) ops_.at("ping").errors.fetch_add(1, std::memory_order_relaxed);
    return ok;
}

// May run while calls are in progress. The values are read one after another, so they need not
// belong to the same instant.
std::string MeteredStorage::MetricsText() const {
    std::ostringstream out;
    const std::string backend = "backend=\"" + http::LabelValue(inner_.Backend()) + "\"";
    out << "# HELP tavorix_db_errors_total Database calls that failed, by operation.\n"
           "# TYPE tavorix_db_errors_total counter\n";
    // The map is sorted by name, so the series come out in the same order each time.
    for (const auto& [name, op] : ops_)
        out << "tavorix_db_errors_total{" << backend << ",op=\"" << name << "\"} "
            << op.errors.load() << "\n";
    out << "# HELP tavorix_db_query_duration_seconds Time of database calls, by operation.\n"
           "# TYPE tavorix_db_query_duration_seconds histogram\n";
    for (const auto& [name, op] : ops_)
        out << op.seconds.Series("tavorix_db_query_duration_seconds",
                                 backend + ",op=\"" + name + "\"");
    return out.str();
}

}  // namespace tavorix::gameserver
