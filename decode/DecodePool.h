#pragma once
// A fixed set of decoding threads for the pictures that may be decoded off the
// window's thread (the grid's tiles, the activity search). Each worker keeps
// its own libjpeg decompressor. Jobs carry their bytes; results come back on
// the thread the pool lives on, as a signal from its event loop, so the submitting
// thread never waits and no worker ever touches a widget.
#include "archive/FrameBuffer.h"
#include "decode/JpegImage.h"

#include <QImage>
#include <QObject>
#include <QString>

class QSocketNotifier;

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Shared between a job and whoever may call it off; copies share the flag.
class CancelToken {
public:
    CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void Cancel() const { flag_->store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return flag_->load(std::memory_order_relaxed); }
    const std::atomic<bool> *Flag() const { return flag_.get(); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

struct DecodeJob {
    archive::FrameBuffer bytes; // the frame's JPEG bytes, moved in
    FrameDecodeOptions options; // its cancel is the token's, set by the pool
    CancelToken cancel;
    // Background jobs (the search) wait while any urgent one (a tile) waits.
    bool background = false;
    // The submitter's own marks, handed back with the result.
    std::uint64_t tag = 0;
    std::int64_t record = -1;
};

struct DecodeResult {
    enum class Status { Done, Failed, Cancelled };
    std::uint64_t ticket = 0; // what Submit returned
    std::uint64_t tag = 0;
    std::int64_t record = -1;
    Status status = Status::Cancelled;
    QImage picture;    // Done only
    QString error;     // Failed only: "JPEG error #<code>" or "Out of memory"
    JpegHeader header; // as far as it was read
};

class DecodePool : public QObject {
    Q_OBJECT

public:
    // One worker per core, at least 2 and at most 8.
    static int DefaultThreads();
    // threads < 1 means DefaultThreads().
    explicit DecodePool(int threads = 0, QObject *parent = nullptr);
    // Calls off every job, waits for the workers to end their current frame
    // (a few rows at most) and drops every result not yet delivered.
    ~DecodePool() override;

    int Threads() const { return static_cast<int>(workers_.size()); }
    // Queues the job; its result arrives later through Finished, even when
    // cancelled. Never blocks on a decode. Returns the job's ticket (from 1).
    std::uint64_t Submit(DecodeJob job);
    // Puts job in the place of the waiting job `ticket`, which is then never
    // answered; the new job keeps that ticket and its place in the queue.
    // False (job untouched) when that job has started or finished already.
    bool Replace(std::uint64_t ticket, DecodeJob &job);
    // The ticket the last Submit returned (0 before any).
    std::uint64_t LastTicket() const { return lastTicket_; }
    // Jobs submitted whose result has not yet been delivered.
    int Pending() const { return pending_; }

    // Job records alive anywhere in every pool (queued, decoding, or a result
    // waiting for delivery): 0 once pools are gone, whatever they held.
    static int LiveJobs();

    // Test hook: each worker waits this long before every decode, so results
    // arrive late; varied, each job waits its own 0..milliseconds, so they
    // also arrive out of order.
    void SetDelayForTesting(int milliseconds, bool varied = false)
    {
        delayMs_.store(milliseconds);
        delayVaried_.store(varied);
    }

signals:
    // On the pool's thread, one result at a time, in the order workers finished.
    void Finished(const DecodeResult &result);

private:
    struct Item;
    void Work();
    void Deliver();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Item>> urgent_, background_;
    std::vector<std::shared_ptr<Item>> outbox_; // finished, not yet delivered
    bool stopping_ = false;
    // A worker that finds the outbox empty wakes the pool's thread through
    // this counter: no Qt object is made on a worker, and every hand-over of
    // data goes through mutex_.
    int wakeFd_ = -1;
    QSocketNotifier *wakeNotifier_ = nullptr;
    std::atomic<int> delayMs_{0};
    std::atomic<bool> delayVaried_{false};
    // Only on the pool's thread.
    std::uint64_t lastTicket_ = 0;
    int pending_ = 0;
};
