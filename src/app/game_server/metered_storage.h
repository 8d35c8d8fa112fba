#pragma once
// A Storage that counts what its database costs, for the game server's /metrics: every call
// timed into one histogram per operation, and every StorageError counted before it goes on to
// the caller.
//
//   auto store = OpenStorage(db, dataDir, 4);
//   MeteredStorage metered(*store);
//   GameApi api(metered, options);
//   server.Metrics().AddSource([&] { return metered.MetricsText(); });
#include <atomic>
#include <map>
#include <string>

#include "app/game_server/storage.h"
#include "app/http/metrics.h"

namespace tavorix::gameserver {

class MeteredStorage : public Storage {
public:
    explicit MeteredStorage(Storage& inner);

    std::string Backend() const override { return inner_.Backend(); }
    std::string Login(const std::string& kind, const std::string& key,
                      const std::string& userName) override;
    std::optional<Account> Find(const std::string& userId) override;
    SaveResult Save(const std::string& userId, int64_t version, const std::string& perData,
                    int64_t& storedVersion) override;
    SaveResult MergeSave(const std::string& userId, const SaveMerge& merge,
                         int64_t& storedVersion) override;
    void AddIdentity(const std::string& id, const std::string& name,
                     const std::string& tokenHash) override;
    std::optional<Identity> IdentityByToken(const std::string& tokenHash) override;
    void AddEvents(const std::vector<AnalyticsEvent>& events, const std::string& peer) override;
    bool Ping() override;
    void Backup(const std::filesystem::path& target) override { inner_.Backup(target); }

    // tavorix_db_errors_total and tavorix_db_query_duration_seconds, by operation.
    std::string MetricsText() const;

private:
    template <typename F>
    auto Timed(const char* op, F&& f);

    Storage& inner_;
    // One entry per operation, made in the constructor: never changed afterwards.
    struct Op {
        http::Histogram seconds;
        std::atomic<uint64_t> errors{0};
    };
    std::map<std::string, Op> ops_;
};

}  // namespace tavorix::gameserver
