#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace mirevo {

// Items made on a helper thread and used on this one in the order made, in batches, with
// at most a few batches waiting, so that making and using overlap without the whole list
// ever being held. The first failure on either side ends both and reaches the caller of
// `run`; the helper thread never outlives the call.
template <typename Item>
class BatchPipe
{
public:
    // `make` is called on the helper thread with a function that hands over one item and
    // answers false once the using side has stopped (make should then return).
    using Make = std::function<void(const std::function<bool(Item &&)> &put)>;
    using Use = std::function<void(Item &)>;

    static void run(const Make &make, const Use &use, size_t batchSize = 256, size_t depth = 8)
    {
        BatchPipe pipe(depth);
        std::thread helper([&] {
            std::exception_ptr failure;
            try {
                std::vector<Item> batch;
                batch.reserve(batchSize);
                make([&](Item &&item) {
                    batch.push_back(std::move(item));
                    if (batch.size() < batchSize)
                        return true;
                    const bool open = pipe.push(std::move(batch));
                    batch = {};
                    batch.reserve(batchSize);
                    return open;
                });
                if (!batch.empty())
                    pipe.push(std::move(batch));
            } catch (...) {
                failure = std::current_exception();
            }
            pipe.finish(failure);
        });
        try {
            while (auto batch = pipe.pop())
                for (auto &item : *batch)
                    use(item);
        } catch (...) {
            pipe.stop();
            helper.join();
            throw;
        }
        helper.join();
    }

private:
    explicit BatchPipe(size_t depth) : _depth(depth) {}

    bool push(std::vector<Item> &&batch)
    {
        std::unique_lock lock(_mutex);
        _room.wait(lock, [&] { return _waiting.size() < _depth || _stopped; });
        if (_stopped)
            return false;
        _waiting.push_back(std::move(batch));
        _ready.notify_one();
        return true;
    }

    void finish(std::exception_ptr failure)
    {
        std::lock_guard lock(_mutex);
        _finished = true;
        _failure = failure;
        _ready.notify_one();
    }

    // The next batch; none at the end, or the making side's failure.
    std::optional<std::vector<Item>> pop()
    {
        std::unique_lock lock(_mutex);
        _ready.wait(lock, [&] { return !_waiting.empty() || _finished; });
        if (!_waiting.empty()) {
            std::vector<Item> batch = std::move(_waiting.front());
            _waiting.pop_front();
            _room.notify_one();
            return batch;
        }
        if (_failure)
            std::rethrow_exception(_failure);
        return std::nullopt;
    }

    void stop()
    {
        std::lock_guard lock(_mutex);
        _stopped = true;
        _waiting.clear();
        _room.notify_all();
    }

    const size_t _depth;
    std::mutex _mutex;
    std::condition_variable _ready;
    std::condition_variable _room;
    std::deque<std::vector<Item>> _waiting;
    bool _finished = false;
    bool _stopped = false;
    std::exception_ptr _failure;
};

} // namespace mirevo
