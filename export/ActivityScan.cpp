/*
 * Searches one input's records for picture changes in short turns of the event loop. Each slice
 * reads the index in blocks, picks the input's records within the time limits and sends their
 * frames to the pool as reduced luminance decodes. Results may come back out of order; they wait
 * in entries keyed by record number and are compared in record order, with the previous frame of
 * the same size or with one fixed sample. Hits go to the merger. The end of the records, a bad
 * sample and Cancel all lead to Finish, which drops the work still outstanding.
 */
#include "export/ActivityScan.h"

#include "core/TimeText.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Marks the search's jobs among the pool's others (the tag's top byte), each scan its own.
constexpr std::uint64_t kActivityJobTag = std::uint64_t{2} << 56;
// Numbers the scans in the low 32 bits of their tags; the mask keeps the count out of the top
// byte. The third scan's tag is 0x0200000000000003.
std::atomic<std::uint64_t> activityScans{0};

// Frames in flight per decoding thread, and how long one slice may read.
constexpr int kInFlightPerThread = 4;
constexpr qint64 kSliceMs = 4;

// constBits hands over the pixels without detaching the shared image; firstRow says which row of
// the reduced frame the first stored row is.
activity::LumaRows ActivityRowsOf(const QImage &luma, int firstRow)
{
    return {luma.constBits(), static_cast<int>(luma.bytesPerLine()), firstRow};
}

} // namespace

ActivityScan::ActivityScan(const archive::Archive &archive, DecodePool &pool, ActivityParameters parameters,
                           QObject *parent)
    : QObject(parent), archive_(archive), pool_(pool), parameters_(std::move(parameters)),
      tag_(kActivityJobTag | (++activityScans & 0xFFFFFFFF))
{
    setObjectName(QStringLiteral("ActivityScan"));
    parameters_.sensitivity =
        std::clamp(parameters_.sensitivity, activity::kMinSensitivity, activity::kMaxSensitivity);
    // The pool reports every job here, other users' too, so Decoded filters by tag.
    connect(&pool_, &DecodePool::Finished, this, &ActivityScan::Decoded);
}

ActivityScan::~ActivityScan()
{
    for (auto &[ticket, flight] : flights_)
        flight.second.Cancel();
}

void ActivityScan::Start()
{
    const std::int64_t count = archive_.Count();
    // With 100 records, a lastRecord of -1 or 500 both give 99. An empty archive gives -1, below
    // the first record, and the scan finishes at once.
    last_ = parameters_.lastRecord < 0 ? count - 1 : std::min(parameters_.lastRecord, count - 1);
    parameters_.firstRecord = std::max<std::int64_t>(parameters_.firstRecord, 0);
    nextToRead_ = nextToFinish_ = parameters_.firstRecord;
    running_ = true;
    if (parameters_.sampleRecord) {
        // The sample decoded here, once, whole: every frame of its size is compared with it.
        sampleMode_ = true;
        const std::int64_t at = *parameters_.sampleRecord;
        try {
            if (at < 0 || at >= count)
                throw std::runtime_error("no such record");
            archive::IndexRecord record;
            archive_.Record(at, record);
            archive_.Frame(at, record, bytes_);
            ReusedDecoder decoder;
            FrameDecodeOptions options;
            // Must match the job options in Slice: pixels compare only at the same scale and in
            // the same format.
            options.luminance = true;
            options.reduction = 8;
            QImage luma;
            JpegHeader header;
            std::string error;
            if (decoder.Decode(bytes_.data(), bytes_.size(), options, luma, header, error) !=
                FrameDecodeOutcome::Done)
                throw std::runtime_error(error);
            sample_ = Reference{luma, {}};
            // The full frame size from the header, not the reduced picture's, as Compare checks it
            // against frameSize.
            sampleSize_ = QSize(header.width, header.height);
        } catch (const std::exception &) {
            summary_.error = QStringLiteral("образец (запись %1) не читается").arg(at);
            Finish();
            return;
        }
    }
    if (nextToRead_ > last_) {
        Finish();
        return;
    }
    sliceQueued_ = true;
    QTimer::singleShot(0, this, &ActivityScan::Slice);
}

void ActivityScan::Cancel()
{
    if (!running_)
        return;
    summary_.cancelled = true;
    Finish();
}

void ActivityScan::Finish()
{
    // Cleared first, so that a slice already queued or a late result returns without doing
    // anything.
    running_ = false;
    for (auto &[ticket, flight] : flights_)
        flight.second.Cancel();
    flights_.clear();
    pending_.clear();
    emit Progress(Done(), Total());
    emit Finished();
}

void ActivityScan::Slice()
{
    sliceQueued_ = false;
    if (!running_)
        return;
    // A shrunk index ends the stretch where it ends now.
    const std::int64_t count = archive_.Count();
    if (last_ >= count)
        last_ = std::max(count - 1, nextToFinish_ - 1);
    // Limits the compressed and decoded frames held at once: 8 threads allow 32 jobs.
    const std::size_t inFlight = static_cast<std::size_t>(kInFlightPerThread * pool_.Threads());
    QElapsedTimer clock;
    clock.start();
    // Records come a block at a time; only the input's own get an entry.
    constexpr std::int64_t kBlockRecords = 256;
    std::vector<std::uint8_t> block;
    std::int64_t blockFirst = 0, blockCount = 0;
    while (nextToRead_ <= last_ && flights_.size() < inFlight && clock.elapsed() < kSliceMs) {
        const std::int64_t i = nextToRead_;
        if (i >= blockFirst + blockCount) {
            blockFirst = i;
            const std::int64_t want = std::min(kBlockRecords, last_ - i + 1);
            block.resize(static_cast<std::size_t>(want) * archive::kRecordSize);
            // May return fewer records than asked; the next block then starts right after the last
            // one received.
            blockCount = archive_.Scan(i, want, block.data());
            if (blockCount <= 0) {
                last_ = i - 1; // the index ends here now
                break;
            }
        }
        const std::uint8_t *raw =
            block.data() + static_cast<std::size_t>(i - blockFirst) * archive::kRecordSize;
        // Advanced before the filters, so that no continue below can visit the record again.
        ++nextToRead_;
        if (archive::InputNoAt(raw) != parameters_.input)
            continue;
        archive::IndexRecord record;
        std::memcpy(record.Raw.data(), raw, archive::kRecordSize);
        const std::optional<std::int64_t> key = FrameTimeKey(record.FrameTime());
        // Both limits are inclusive. A record without a usable time is dropped as soon as either
        // limit is set, and kept when neither is.
        if ((parameters_.fromKey && (!key || *key < *parameters_.fromKey)) ||
            (parameters_.toKey && (!key || *key > *parameters_.toKey)))
            continue;
        // The entry starts as arrived, so a damaged frame or one outside the region passes through
        // Consume without a decode. Only a frame about to be submitted is set back to waiting.
        Pending &frame = pending_[i];
        frame.record = i;
        frame.arrived = true;
        frame.ofInput = true;
        const double seconds = record.FrameTime() * 86400.0;
        frame.seconds = std::isfinite(seconds) ? seconds : 0;
        try {
            archive_.Frame(i, record, bytes_);
            // The header gives the full size that the span is computed from, and bytes that are no
            // JPEG are caught before they take a place in the pool.
            const JpegHeader header = ReadJpegHeader(bytes_.data(), bytes_.size());
            frame.frameSize = QSize(header.width, header.height);
        } catch (...) {
            frame.damaged = true; // unreadable, or no JPEG
            continue;
        }
        frame.span =
            activity::BlocksOf(parameters_.region, frame.frameSize.width(), frame.frameSize.height());
        if (frame.span.Empty())
            continue; // the region lies outside this frame: nothing of it to compare
        DecodeJob job;
        job.bytes.swap(bytes_);
        job.options.luminance = true;
        job.options.reduction = 8;
        // The sample is whole; otherwise only the span's rows are kept, and
        // decoding stops after its last row.
        job.options.firstRow = sampleMode_ ? 0 : frame.span.top;
        job.options.lastRow = activity::LastRowNeeded(frame.span);
        job.background = true;
        job.tag = tag_;
        job.record = i;
        // Copied before the job is moved away, so the flight can still be cancelled.
        const CancelToken token = job.cancel;
        frame.arrived = false;
        flights_.emplace(pool_.Submit(std::move(job)), std::pair{i, token});
    }
    // Entries that needed no decode get no Decoded call, so they are finished here.
    Consume();
    // With all places in flight taken, no slice is queued: the next Decoded frees a place and
    // queues it.
    if (running_ && nextToRead_ <= last_ && flights_.size() < inFlight && !sliceQueued_) {
        sliceQueued_ = true;
        QTimer::singleShot(0, this, &ActivityScan::Slice);
    }
}

void ActivityScan::Decoded(const DecodeResult &result)
{
    if (result.tag != tag_)
        return;
    const auto flight = flights_.find(result.ticket);
    // Finish empties flights_, so the result of a job dropped there finds no ticket.
    if (flight == flights_.end())
        return;
    const std::int64_t record = flight->second.first;
    flights_.erase(flight);
    const auto found = pending_.find(record);
    if (!running_ || found == pending_.end())
        return;
    Pending &frame = found->second;
    frame.arrived = true;
    if (result.status == DecodeResult::Status::Done)
        frame.luma = result.picture;
    else
        frame.damaged = true;
    Consume();
    if (running_ && nextToRead_ <= last_ && !sliceQueued_) {
        sliceQueued_ = true;
        QTimer::singleShot(0, this, &ActivityScan::Slice);
    }
}

void ActivityScan::Consume()
{
    const std::int64_t before = nextToFinish_;
    // In record order: each frame is compared with the one before it. Only the
    // input's records have entries; everything before the first still on its
    // way is done.
    // Frames read before the index was cut short are of records it no longer has.
    const std::int64_t count = pending_.empty() ? 0 : archive_.Count();
    // Stops at the first entry still waiting: with 5 and 11 arrived but 8 not, only 5 is compared
    // and nextToFinish_ becomes 8.
    for (auto it = pending_.begin(); it != pending_.end() && it->second.arrived; it = pending_.erase(it))
        if (it->first < count)
            Compare(it->second);
    nextToFinish_ = pending_.empty() ? nextToRead_ : pending_.begin()->first;
    if (nextToFinish_ != before)
        emit Progress(Done(), Total());
    // All three are needed: an empty pending_ alone can also mean that the next slice has yet to
    // read.
    if (running_ && pending_.empty() && nextToRead_ > last_)
        Finish();
}

void ActivityScan::Compare(Pending &frame)
{
    if (frame.damaged) {
        ++summary_.skipped;
        emit FrameDamaged(frame.record);
        return;
    }
    ++summary_.scanned;
    // Counted as scanned, but neither compared nor kept as a reference.
    if (frame.span.Empty() || frame.luma.isNull())
        return;
    const activity::LumaRows current = ActivityRowsOf(frame.luma, sampleMode_ ? 0 : frame.span.top);
    const Reference *reference = nullptr;
    if (sampleMode_) {
        // Only frames of the sample's size compare with it.
        if (frame.frameSize == sampleSize_ && sample_)
            reference = &*sample_;
    } else {
        // Keyed by full size, so an input that switches between sizes compares each frame with the
        // last of its own size. The same region and size give the same span, which is why one top
        // row serves both pictures below.
        const auto key = std::pair{frame.frameSize.width(), frame.frameSize.height()};
        const auto found = references_.find(key);
        if (found == references_.end()) {
            references_.emplace(key, Reference{frame.luma, frame.span});
            return; // the first of its size: the reference of the next
        }
        reference = &found->second;
    }
    if (reference != nullptr) {
        const activity::LumaRows before = ActivityRowsOf(reference->luma, sampleMode_ ? 0 : frame.span.top);
        const double share = activity::Activity(before, current, frame.span, parameters_.sensitivity);
        if (activity::IsHit(share, frame.span.Count(), parameters_.sensitivity)) {
            merger_.Add({frame.record, frame.seconds, share});
            emit HitsChanged();
        }
    }
    // The reference moves on after every compared frame, hit or not, so a slow drift is measured
    // only from frame to frame. A damaged frame leaves the last good one in place.
    if (!sampleMode_)
        references_[std::pair{frame.frameSize.width(), frame.frameSize.height()}] =
            Reference{frame.luma, frame.span};
}
