#pragma once

#include <cmath>
#include <vector>

#include "coarse_stage.h"
#include "transforms.h"

namespace varnow {

// The coarse stage of a base too long for transforms over all of it: the
// correlation is worked out in overlap-save blocks of the base, a few times
// the track's length each, and each field is kept only as the strongest lag
// of every stretch of `separation` lags (with its sum of squares where the
// significance needs it). A value at one lag is worked out again from its
// block. Memory stays a few transforms of the block's size, whatever the
// base's length; the results are independent of the number of threads.
class BlockedCoarseStage : public CoarseStage {
public:
    BlockedCoarseStage(varnow_t* v, const SampleBuffer& working, int64_t separation, bool normalized_wanted);

    int64_t highest_lag() override;
    float at(CoarseField field, int64_t lag) override;
    std::vector<int64_t> strongest_peaks(CoarseField field, int64_t first, std::size_t count) override;
    std::vector<int64_t> peaks_of(CoarseField field, std::size_t count) override;
    double normalized_score(int64_t lag) override;
    Spread spread() override;
    bool better_elsewhere(int64_t lag) override;
    Significance significance_at(int64_t lag) override;
    void drop(CoarseField field) override;

private:
    struct Scratch {
        SampleBuffer samples, spectrum, values;
    };
    struct Summary {
        bool made = false;
        std::vector<ChunkPeak> peaks;  // one a chunk
        std::vector<double> squares;   // one a chunk, of the levelled field
    };
    // What one block adds to the plain field's totals.
    struct BlockTotals {
        double sum = 0, squares = 0;
        int64_t highest_lag = 0;
        float highest = -HUGE_VALF;
    };
    struct Cached {
        int64_t block = -1;
        SampleBuffer values;
    };

    Scratch scratch() const;
    int64_t block_start(int64_t block) const { return lowest_ + block * block_lags_; }
    // Lags of the block that overlap the base.
    int64_t block_length(int64_t block) const;
    int64_t chunk_of(int64_t lag) const { return (lag - lowest_) / separation_; }
    // Where the base stretch that a block's transform takes in starts: at
    // the block's first lag, or earlier for the last block, so that its
    // transform takes in as much of the base as every other block's does
    // (a transform half of silence is whitened to twice the values).
    int64_t segment_start(int64_t block) const;
    // The block's values of `field` (plain, whitened or levelled) in
    // scratch.values; block_values points at its first lag's.
    void work_out(CoarseField field, int64_t block, Scratch& s) const;
    const float* block_values(const Scratch& s, int64_t block) const;
    // Every block once: the field's summary (and the normalised field's,
    // along with the plain one where it is wanted).
    void make(CoarseField field);
    Summary& summary(CoarseField field);
    // Calls f(lag, value) for lags [from, to) of a field.
    template <typename F>
    void each_value(CoarseField field, int64_t from, int64_t to, F f);

    varnow_t* v_;
    const SampleBuffer& working_;
    int64_t separation_;
    bool normalized_wanted_;
    int64_t track_length_, base_length_, lowest_;
    RunningEnergy track_energy_;
    PlannedTransforms transforms_;
    int64_t block_lags_, blocks_, chunks_;
    SampleBuffer track_spectrum_, levelled_track_spectrum_;
    Summary summaries_[coarse_fields];
    BlockTotals totals_;
    int64_t counted_lags_ = 0;
    Cached cached_[coarse_fields];
    Scratch own_;
};

}  // namespace varnow
