#pragma once
// A fixed set of database connections shared by the server's threads: Borrow() waits for a
// free one and gives it back when the lease ends.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace tavorix::gameserver {

template <class Conn>
class Pool {
public:
    class Lease {
    public:
        Lease(Pool& p, Conn* c) : pool_(p), conn_(c) {}
        ~Lease() { pool_.Return(conn_); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Conn& operator*() const { return *conn_; }
        Conn* operator->() const { return conn_; }

    private:
        Pool& pool_;
        Conn* conn_;
    };

    void Add(std::unique_ptr<Conn> c) {
        std::lock_guard lock(mutex_);
        free_.push_back(c.get());
        all_.push_back(std::move(c));
    }
    Lease Borrow() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !free_.empty(); });
        Conn* c = free_.back();
        free_.pop_back();
        return Lease(*this, c);
    }

private:
    void Return(Conn* c) {
        {
            std::lock_guard lock(mutex_);
            free_.push_back(c);
        }
        ready_.notify_one();
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Conn*> free_;
    std::vector<std::unique_ptr<Conn>> all_;
};

}  // namespace tavorix::gameserver
