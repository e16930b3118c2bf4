#pragma once

#include "coarse_stage.h"

namespace varnow {

// The coarse stage by transforms as long as the base and the track
// together, rounded up to a power of two: for a base short enough that
// several such arrays fit easily. The base's spectra are kept in the engine
// for the next track.
class WholeCoarseStage : public CoarseStage {
public:
    WholeCoarseStage(varnow_t* v, const SampleBuffer& working, int64_t separation);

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
    // The field laid out like the correlation (see CoarseCorrelation).
    CoarseCorrelation field(CoarseField which);

    varnow_t* v_;
    const SampleBuffer& working_;
    int64_t separation_;
    std::size_t n_;
    RunningEnergy track_energy_;
    // The cross-spectrum, kept for the whitened field.
    ScratchBuffer<float> product_;
    SampleBuffer values_[coarse_fields];
};

}  // namespace varnow
