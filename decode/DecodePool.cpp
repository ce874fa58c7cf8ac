/*
 * Runs JPEG decodes on worker threads and brings each result back to the thread the pool lives on.
 * Submit queues an item, a worker in Work takes it, decodes it and puts it in the outbox, and an
 * eventfd watched by a socket notifier makes Deliver emit it from the event loop. The two queues,
 * the outbox and the stop flag are shared under mutex_, while tickets and the pending count stay
 * on the pool's thread and need no lock.
 */
#include "decode/DecodePool.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

namespace {

std::atomic<int> liveJobs{0};

} // namespace

struct DecodePool::Item {
    Item() { liveJobs.fetch_add(1); }
    ~Item() { liveJobs.fetch_sub(1); }
    Item(const Item &) = delete;
    Item &operator=(const Item &) = delete;

    DecodeJob job;
    DecodeResult result;
};

int DecodePool::DefaultThreads()
{
    // hardware_concurrency may return 0 when the count is unknown, which gives 2 threads; 16 cores
    // give 8.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 2, 8);
}

int DecodePool::LiveJobs()
{
    return liveJobs.load();
}

DecodePool::DecodePool(int threads, QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DecodePool"));
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        throw std::runtime_error("Cannot start the decoding threads");
    wakeNotifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
    connect(wakeNotifier_, &QSocketNotifier::activated, this, [this] {
        std::uint64_t count = 0;
        // Reading resets the counter, and it must come before Deliver: a worker that fills the
        // outbox after the swap then writes again and wakes the loop anew. Read afterwards, that
        // wake-up would be swallowed and its result left waiting.
        [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
        Deliver();
    });
    const int count = threads < 1 ? DefaultThreads() : threads;
    workers_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        workers_.emplace_back([this] { Work(); });
}

DecodePool::~DecodePool()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const auto *queue : {&urgent_, &background_})
            for (const std::shared_ptr<Item> &item : *queue)
                item->job.cancel.Cancel();
        urgent_.clear();
        background_.clear();
    }
    wake_.notify_all();
    for (std::thread &worker : workers_)
        worker.join();
    outbox_.clear();
    // The notifier goes before the descriptor it watches is closed, and the workers, which write
    // to it, have been joined by then.
    delete wakeNotifier_;
    close(wakeFd_);
}

std::uint64_t DecodePool::Submit(DecodeJob job)
{
    auto item = std::make_shared<Item>();
    item->job = std::move(job);
    // A raw pointer into the token's shared flag, valid because the item holds the token as long
    // as the options.
    item->job.options.cancel = item->job.cancel.Flag();
    item->result.ticket = ++lastTicket_;
    item->result.tag = item->job.tag;
    item->result.record = item->job.record;
    ++pending_;
    // Copied out now, since item is moved into the queue and a worker may finish with it before
    // the return.
    const std::uint64_t ticket = item->result.ticket;
    {
        const std::lock_guard lock(mutex_);
        (item->job.background ? background_ : urgent_).push_back(std::move(item));
    }
    wake_.notify_one();
    return ticket;
}

bool DecodePool::Replace(std::uint64_t ticket, DecodeJob &job)
{
    // Workers take items out under this same mutex, so a ticket still found in a queue has not
    // started.
    const std::lock_guard lock(mutex_);
    for (auto *queue : {&urgent_, &background_})
        for (const std::shared_ptr<Item> &item : *queue)
            if (item->result.ticket == ticket) {
                item->job = std::move(job);
                item->job.options.cancel = item->job.cancel.Flag();
                item->result.tag = item->job.tag;
                item->result.record = item->job.record;
                return true;
            }
    return false;
}

void DecodePool::Work()
{
    ReusedDecoder decoder;
    for (;;) {
        std::shared_ptr<Item> item;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !urgent_.empty() || !background_.empty(); });
            if (stopping_)
                return;
            auto &queue = !urgent_.empty() ? urgent_ : background_;
            item = std::move(queue.front());
            queue.pop_front();
        }
        if (const int delay = delayMs_.load(); delay > 0) {
            // With a delay of 100, tickets 1, 2 and 3 wait 41, 82 and 22 ms, the same in every
            // run.
            const std::uint64_t wait =
                delayVaried_.load() ? item->result.ticket * 7919 % (static_cast<std::uint64_t>(delay) + 1)
                                    : static_cast<std::uint64_t>(delay);
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
        DecodeResult &result = item->result;
        const DecodeJob &job = item->job;
        // A job cancelled while queued skips the decoder but still passes through the outbox, so
        // its submitter gets an answer and pending_ comes down.
        if (job.cancel.Cancelled()) {
            result.status = DecodeResult::Status::Cancelled;
        } else {
            std::string error;
            switch (decoder.Decode(job.bytes.data(), job.bytes.size(), job.options, result.picture,
                                   result.header, error)) {
            case FrameDecodeOutcome::Done: result.status = DecodeResult::Status::Done; break;
            case FrameDecodeOutcome::Cancelled:
                result.status = DecodeResult::Status::Cancelled;
                result.picture = QImage();
                break;
            case FrameDecodeOutcome::Failed:
                result.status = DecodeResult::Status::Failed;
                result.picture = QImage();
                result.error = QString::fromStdString(error);
                break;
            }
        }
        item->job.bytes = archive::FrameBuffer(); // the bytes go now, not with the delivery
        bool post = false;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            // Only the worker that finds the outbox empty writes; later ones rely on that wake-up,
            // as Deliver takes the whole outbox at once.
            post = outbox_.empty();
            outbox_.push_back(std::move(item));
        }
        // One wake-up drains everything finished meanwhile.
        if (post) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t put = write(wakeFd_, &one, sizeof one);
        }
    }
}

void DecodePool::Deliver()
{
    std::vector<std::shared_ptr<Item>> done;
    {
        const std::lock_guard lock(mutex_);
        done.swap(outbox_);
    }
    for (std::shared_ptr<Item> &item : done) {
        // Counted down and released before the signal, so a slot calling Pending or LiveJobs no
        // longer sees this job.
        --pending_;
        const DecodeResult result = std::move(item->result);
        item.reset();
        emit Finished(result);
    }
}
