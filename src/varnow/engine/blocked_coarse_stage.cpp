#include "blocked_coarse_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "parallel_parts.h"
#include "signal_ops.h"

namespace varnow {

namespace {

// The smallest block transform: below it, the fixed cost of each block
// outweighs its work.
constexpr std::size_t least_block_size = std::size_t{1} << 17;
// Memory the threads of one pass may take for their arrays together.
constexpr std::size_t pass_bytes = std::size_t{256} << 20;

std::size_t index_of(CoarseField field) { return static_cast<std::size_t>(field); }

std::size_t block_size(int64_t track_length, int64_t separation) {
    return static_cast<std::size_t>(get_common_size(std::max<uint64_t>(
        least_block_size, 2 * static_cast<uint64_t>(track_length) + static_cast<uint64_t>(separation))));
}

// The spectrum of `length` samples zero-padded to the transforms' size.
SampleBuffer spectrum_of(const PlannedTransforms& transforms, const float* samples, std::size_t length) {
    const std::size_t n = transforms.size();
    SampleBuffer in = fftw_buffer(n), out = fftw_buffer(2 * (n / 2 + 1));
    std::memcpy(in.data(), samples, std::min(length, n) * sizeof(float));
    if (length < n) std::memset(in.data() + length, 0, (n - length) * sizeof(float));
    transforms.forward(in.data(), out.data());
    return out;
}

}  // namespace

BlockedCoarseStage::BlockedCoarseStage(varnow_t* v, const SampleBuffer& working, int64_t separation,
                                       bool normalized_wanted)
    : v_(v),
      working_(working),
      separation_(std::max<int64_t>(1, separation)),
      normalized_wanted_(normalized_wanted),
      track_length_(static_cast<int64_t>(working.size())),
      base_length_(static_cast<int64_t>(v->base_working_length)),
      lowest_(-track_length_ + 1),
      track_energy_(running_energy(working.data(), working.size())),
      transforms_(block_size(track_length_, separation_)) {
    const int64_t n = static_cast<int64_t>(transforms_.size());
    // Whole chunks to a block, so that threads never share one; lags past
    // n - track_length would wrap around the block's transform.
    block_lags_ = (n - track_length_ + 1) / separation_ * separation_;
    const int64_t lags = base_length_ - lowest_;
    blocks_ = (lags + block_lags_ - 1) / block_lags_;
    chunks_ = (lags + separation_ - 1) / separation_;
    track_spectrum_ = spectrum_of(transforms_, working.data(), working.size());
    own_ = scratch();
}

BlockedCoarseStage::Scratch BlockedCoarseStage::scratch() const {
    const std::size_t n = transforms_.size();
    return {fftw_buffer(n), fftw_buffer(2 * (n / 2 + 1)), fftw_buffer(n)};
}

int64_t BlockedCoarseStage::block_length(int64_t block) const {
    return std::min<int64_t>(block_lags_, base_length_ - block_start(block));
}

int64_t BlockedCoarseStage::segment_start(int64_t block) const {
    const int64_t n = static_cast<int64_t>(transforms_.size());
    return std::min(block_start(block), std::max(lowest_, base_length_ + track_length_ - 1 - n));
}

const float* BlockedCoarseStage::block_values(const Scratch& s, int64_t block) const {
    return s.values.data() + (block_start(block) - segment_start(block));
}

void BlockedCoarseStage::work_out(CoarseField field, int64_t block, Scratch& s) const {
    const int64_t n = static_cast<int64_t>(transforms_.size());
    const std::size_t bins = transforms_.size() / 2 + 1;
    const int64_t start = segment_start(block);
    // The base under the block's lags and the track after them; zeros
    // outside the base.
    const int64_t first = std::max<int64_t>(0, start), end = std::min<int64_t>(base_length_, start + n);
    float* samples = s.samples.data();
    std::fill(samples, samples + n, 0.0f);
    if (end > first) {
        if (field == CoarseField::levelled)
            levelled_stretch(v_->base_working.data(), v_->base_working_length, v_->base_working_energy,
                             levelling_window(v_), first, end, samples + (first - start));
        else
            std::copy(v_->base_working.data() + first, v_->base_working.data() + end, samples + (first - start));
    }
    transforms_.forward(samples, s.spectrum.data());
    const float* track = field == CoarseField::levelled ? levelled_track_spectrum_.data() : track_spectrum_.data();
    conjugate_product(track, s.spectrum.data(), s.spectrum.data(), bins);
    if (field != CoarseField::plain) whiten(s.spectrum.data(), bins);
    transforms_.backward(s.spectrum.data(), s.values.data());
}

BlockedCoarseStage::Summary& BlockedCoarseStage::summary(CoarseField field) {
    make(field);
    return summaries_[index_of(field)];
}

void BlockedCoarseStage::make(CoarseField field) {
    if (summaries_[index_of(field)].made) return;
    if (field == CoarseField::levelled && !levelled_track_spectrum_) {
        const SampleBuffer level = levelled(working_.data(), working_.size(), track_energy_, levelling_window(v_));
        levelled_track_spectrum_ = spectrum_of(transforms_, level.data(), level.size());
    }
    // The normalised field is worked out from the plain one, and each comes
    // along with the other where it is wanted.
    const CoarseField worked = field == CoarseField::normalized ? CoarseField::plain : field;
    Summary& own = summaries_[index_of(worked)];
    Summary& normalized = summaries_[index_of(CoarseField::normalized)];
    const bool plain = worked == CoarseField::plain;
    const bool own_wanted = !own.made;
    const bool normalized_wanted =
        plain && !normalized.made && (field == CoarseField::normalized || normalized_wanted_);
    const bool squares_wanted = worked == CoarseField::levelled;
    const std::size_t chunks = static_cast<std::size_t>(chunks_);
    if (own_wanted) own.peaks.assign(chunks, ChunkPeak{0, -1.0f});
    if (squares_wanted) own.squares.assign(chunks, 0.0);
    if (normalized_wanted) normalized.peaks.assign(chunks, ChunkPeak{0, -1.0f});
    std::vector<BlockTotals> totals(plain && own_wanted ? static_cast<std::size_t>(blocks_) : 0);
    const double scale = static_cast<double>(transforms_.size());

    // Blocks hold whole chunks, so threads never write to the same one.
    auto reduce = [&](int64_t block, const float* values) {
        const int64_t start = block_start(block), length = block_length(block);
        BlockTotals sum;
        for (int64_t j = 0; j < length; ++j) {
            const int64_t lag = start + j;
            const std::size_t chunk = static_cast<std::size_t>(chunk_of(lag));
            const float value = values[j];
            if (own_wanted) {
                ChunkPeak& peak = own.peaks[chunk];
                const float strength = std::fabs(value);
                if (strength > peak.strength) peak = {lag, strength};
                if (squares_wanted) own.squares[chunk] += static_cast<double>(strength) * strength;
                if (plain) {
                    sum.sum += value;
                    sum.squares += static_cast<double>(value) * value;
                    if (value > sum.highest) {
                        sum.highest = value;
                        sum.highest_lag = lag;
                    }
                }
            }
            if (normalized_wanted) {
                const float score = std::fabs(normalized_field_value(value, scale, lag, track_length_, base_length_,
                                                                     v_->base_working_energy, track_energy_));
                ChunkPeak& peak = normalized.peaks[chunk];
                if (score > peak.strength) peak = {lag, score};
            }
        }
        if (!totals.empty()) totals[static_cast<std::size_t>(block)] = sum;
    };

    const std::size_t per_thread = 3 * transforms_.size() * sizeof(float);
    const int64_t threads = std::max<int64_t>(1, std::min<int64_t>({static_cast<int64_t>(v_->fft_threads), blocks_,
                                                                    static_cast<int64_t>(pass_bytes / per_thread)}));
    // Made here: a helper thread cannot report running out of memory.
    std::vector<Scratch> helpers;
    for (int64_t part = 1; part < threads; ++part) helpers.push_back(scratch());
    run_parts(static_cast<int>(threads), [&](int part) {
        Scratch& use = part == 0 ? own_ : helpers[static_cast<std::size_t>(part - 1)];
        for (int64_t block = part; block < blocks_; block += threads) {
            work_out(worked, block, use);
            reduce(block, block_values(use, block));
        }
    });

    if (!totals.empty()) {
        // Added block by block in order: the same totals with any number of threads.
        BlockTotals all;
        for (const BlockTotals& t : totals) {
            all.sum += t.sum;
            all.squares += t.squares;
            if (t.highest > all.highest) {
                all.highest = t.highest;
                all.highest_lag = t.highest_lag;
            }
        }
        totals_ = all;
        counted_lags_ = base_length_ - lowest_;
    }
    own.made = true;
    if (normalized_wanted) normalized.made = true;
}

template <typename F>
void BlockedCoarseStage::each_value(CoarseField field, int64_t from, int64_t to, F f) {
    from = std::max(from, lowest_);
    to = std::min(to, base_length_);
    const CoarseField worked = field == CoarseField::normalized ? CoarseField::plain : field;
    if (worked == CoarseField::levelled && !levelled_track_spectrum_) make(CoarseField::levelled);
    Cached& cache = cached_[index_of(worked)];
    for (int64_t lag = from; lag < to;) {
        const int64_t block = (lag - lowest_) / block_lags_;
        if (cache.block != block) {
            work_out(worked, block, own_);
            if (!cache.values) cache.values = SampleBuffer(static_cast<std::size_t>(block_lags_));
            const float* values = block_values(own_, block);
            std::copy(values, values + block_length(block), cache.values.data());
            cache.block = block;
        }
        const int64_t start = block_start(block), stop = std::min(to, start + block_length(block));
        for (; lag < stop; ++lag) {
            float value = cache.values[static_cast<std::size_t>(lag - start)];
            if (field == CoarseField::normalized)
                value = normalized_field_value(value, static_cast<double>(transforms_.size()), lag, track_length_,
                                               base_length_, v_->base_working_energy, track_energy_);
            f(lag, value);
        }
    }
}

int64_t BlockedCoarseStage::highest_lag() {
    make(CoarseField::plain);
    return totals_.highest_lag;
}

float BlockedCoarseStage::at(CoarseField field, int64_t lag) {
    float value = 0.0f;
    each_value(field, lag, lag + 1, [&](int64_t, float v) { value = v; });
    return value;
}

std::vector<int64_t> BlockedCoarseStage::strongest_peaks(CoarseField field, int64_t first, std::size_t count) {
    const std::vector<ChunkPeak>& chunks = summary(field).peaks;
    return peaks_among(chunks, {first, std::fabs(at(field, first))}, count, separation_);
}

std::vector<int64_t> BlockedCoarseStage::peaks_of(CoarseField field, std::size_t count) {
    const std::vector<ChunkPeak>& chunks = summary(field).peaks;
    ChunkPeak first{0, -1.0f};
    for (const ChunkPeak& chunk : chunks)
        if (chunk.strength > first.strength) first = chunk;
    std::vector<int64_t> lags{first.lag};
    for (int64_t lag : peaks_among(chunks, first, count, separation_)) lags.push_back(lag);
    return lags;
}

double BlockedCoarseStage::normalized_score(int64_t lag) {
    return normalized_value(at(CoarseField::plain, lag), static_cast<double>(transforms_.size()), lag, track_length_,
                            base_length_, v_->base_working_energy, track_energy_);
}

Spread BlockedCoarseStage::spread() {
    make(CoarseField::plain);
    Spread s;
    if (counted_lags_ == 0) return s;
    const double counted = static_cast<double>(counted_lags_);
    s.mean = totals_.sum / counted;
    s.deviation = std::sqrt(std::max(0.0, totals_.squares / counted - s.mean * s.mean));
    return s;
}

bool BlockedCoarseStage::better_elsewhere(int64_t lag) {
    constexpr double margin = 1e-4;  // an exact repeat is no better
    const std::vector<ChunkPeak>& chunks = summary(CoarseField::normalized).peaks;
    const double here = std::fabs(at(CoarseField::normalized, lag)) + margin;
    const int64_t near_from = lag - separation_, near_to = lag + separation_ + 1;
    for (int64_t c = 0; c < chunks_; ++c) {
        const int64_t from = lowest_ + c * separation_, to = std::min(base_length_, from + separation_);
        if (to <= near_from || from >= near_to) {
            if (chunks[static_cast<std::size_t>(c)].strength > here) return true;
            continue;
        }
        bool found = false;
        each_value(CoarseField::normalized, from, to, [&](int64_t other, float value) {
            if ((other < near_from || other >= near_to) && std::fabs(value) > here) found = true;
        });
        if (found) return true;
    }
    return false;
}

Significance BlockedCoarseStage::significance_at(int64_t lag) {
    const Summary& white = summary(CoarseField::levelled);
    double peak = 0;
    each_value(CoarseField::levelled, lag - 1, lag + 2,
               [&](int64_t, float value) { peak = std::max(peak, static_cast<double>(std::fabs(value))); });
    const int64_t near_from = lag - separation_, near_to = lag + separation_ + 1;
    OtherPlaces others;
    for (int64_t c = 0; c < chunks_; ++c) {
        const int64_t from = lowest_ + c * separation_, to = std::min(base_length_, from + separation_);
        if (to <= near_from || from >= near_to) {
            // A chunk wholly away from the place counts by its summary.
            const ChunkPeak& strongest = white.peaks[static_cast<std::size_t>(c)];
            others.add_many(to - from, white.squares[static_cast<std::size_t>(c)], strongest.lag, strongest.strength);
            continue;
        }
        each_value(CoarseField::levelled, from, to, [&](int64_t k, float v) {
            if (k < near_from || k >= near_to) others.add(k, std::fabs(v));
        });
    }
    return significance_of(peak, others);
}

void BlockedCoarseStage::drop(CoarseField field) {
    if (field == CoarseField::plain) return;
    summaries_[index_of(field)] = Summary();
    if (field != CoarseField::normalized) cached_[index_of(field)] = Cached();
    if (field == CoarseField::levelled) levelled_track_spectrum_ = SampleBuffer();
}

}  // namespace varnow
