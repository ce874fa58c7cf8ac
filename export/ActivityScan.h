#pragma once
// The activity search over an archive: the records of one input in a stretch,
// each decoded at 1/8 on the decoder pool (luminance only, stopping after the
// region's last block row), compared in record order with the previous good
// frame of the same size (or with a sample frame), hits merged into intervals.
// Runs on the thread of the pool's owner in small slices of its event loop:
// the frames' bytes are read there through the archive, a few dozen at a
// time, so that thread is never busy for long and never waits on a worker.
// The window and `datview --activity` run the same scan.
#include "archive/Archive.h"
#include "core/ActivitySearch.h"
#include "decode/DecodePool.h"

#include <QImage>
#include <QObject>
#include <QSize>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

struct ActivityParameters {
    std::int32_t input = 1;
    activity::Region region; // frame pixels; whole frame by default
    std::int64_t firstRecord = 0;
    std::int64_t lastRecord = -1; // -1: the last record at the start
    // Time keys (FrameTimeKey) the record's own stamp must lie within, when given.
    std::optional<std::int64_t> fromKey, toKey;
    int sensitivity = activity::kDefaultSensitivity;
    // Compare with this record's frame instead of the previous frame.
    std::optional<std::int64_t> sampleRecord;
};

struct ActivitySummary {
    std::int64_t scanned = 0; // frames of the input in the stretch compared or taken as reference
    std::int64_t skipped = 0; // damaged: unreadable or not decodable
    bool cancelled = false;
    QString error; // the sample frame could not be decoded, or the stretch is empty of the input
};

class ActivityScan : public QObject {
    Q_OBJECT

public:
    // archive and pool must outlive the scan; the scan lives on the pool's thread.
    ActivityScan(const archive::Archive &archive, DecodePool &pool, ActivityParameters parameters,
                 QObject *parent = nullptr);
    ~ActivityScan() override;

    void Start();
    // Ends the scan: frames on their way are called off, the hits so far stay.
    void Cancel();
    bool Running() const { return running_; }

    const ActivityParameters &Parameters() const { return parameters_; }
    std::vector<activity::Interval> Intervals() const { return merger_.All(); }
    const ActivitySummary &Summary() const { return summary_; }
    // Records of the stretch gone through (in order), of total.
    std::int64_t Done() const { return nextToFinish_ - parameters_.firstRecord; }
    std::int64_t Total() const { return last_ - parameters_.firstRecord + 1; }

signals:
    void Progress(std::int64_t done, std::int64_t total);
    // A frame was a hit; intervals so far (the open one last) from Intervals().
    void HitsChanged();
    void FrameDamaged(std::int64_t record);
    void Finished();

private:
    struct Pending {
        std::int64_t record = -1;
        double seconds = 0;
        bool ofInput = false; // the input's, within the stretch's times
        bool damaged = false; // failed to read or decode
        bool arrived = false; // its decode came back (or was never needed)
        QImage luma;          // rows firstRow.. of the 1/8 picture
        QSize frameSize;
        activity::BlockSpan span;
    };

    void Slice();
    void Finish();
    void Decoded(const DecodeResult &result);
    void Consume();
    void Compare(Pending &frame);

    const archive::Archive &archive_;
    DecodePool &pool_;
    ActivityParameters parameters_;
    bool running_ = false;
    std::uint64_t tag_;
    std::int64_t last_ = -1;
    std::int64_t nextToRead_ = 0;
    std::int64_t nextToFinish_ = 0;
    std::map<std::int64_t, Pending> pending_; // by record, read and not yet compared
    std::map<std::uint64_t, std::pair<std::int64_t, CancelToken>> flights_; // by ticket: record, token
    bool sliceQueued_ = false;
    // The reference of each frame size: the previous good frame, or the sample.
    struct Reference {
        QImage luma;
        activity::BlockSpan span;
    };
    std::map<std::pair<int, int>, Reference> references_;
    bool sampleMode_ = false;
    std::optional<Reference> sample_;
    QSize sampleSize_;
    activity::HitMerger merger_;
    ActivitySummary summary_;
    archive::FrameBuffer bytes_;
};
