/* Alignment engine: finds where a track lies inside a base recording.
 *
 * Every call returns one of the status codes below and writes results through
 * out-parameters; a call that fails leaves its outputs and the engine as they
 * were. Null sample or result pointers, and sample counts too large for the
 * memory available, are invalid arguments (1); no call lets a C++ exception
 * reach its caller. Calling order: create, optionally set the quality, set the base once,
 * then any number of range or refine calls, then destroy.
 */
#ifndef VARNOW_H
#define VARNOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct varnow_t varnow_t;

enum {
    VARNOW_OK = 0,
    VARNOW_INVALID_ARGUMENT = 1,
    VARNOW_BASE_ALREADY_SET = 2,
    VARNOW_BASE_NOT_SET = 3,
    VARNOW_NULL_OBJECT = 4
};

/* Sample formats: the element type of the samples handed to the engine. */
enum {
    VARNOW_FORMAT_INT8 = 0,
    VARNOW_FORMAT_INT16 = 1,
    VARNOW_FORMAT_INT32 = 2,
    VARNOW_FORMAT_INT64 = 3,
    VARNOW_FORMAT_INT64_ALT = 4,
    VARNOW_FORMAT_FLOAT = 5,
    VARNOW_FORMAT_DOUBLE = 6
};

/* New engine working at working_rate Hz; threads below 1 count as 1. Null when
 * working_rate is not a finite number above 0, or memory is exhausted. */
varnow_t* varnow_create(double working_rate, int32_t threads);

/* Returns 4 (null handle), 1 (quality outside 0..4) or 0. */
int varnow_set_resampling_quality(varnow_t* varnow, int32_t quality);

/* Returns 4, 2 (base already set), 1 (unknown format, no samples, or a sample
 * rate that is not a finite number above 0) or 0. */
int varnow_set_base_audio(varnow_t* varnow, int format, const void* samples, uint64_t count, double sample_rate);

/* Reads frames [first, first + count) of the base into out, one sample per
 * frame (its channels averaged), and returns how many it read: fewer where
 * the base ends early or a read fails, the rest taken as silence. */
typedef uint64_t (*varnow_base_reader)(void* user, uint64_t first, uint64_t count, float* out);

/* The base as a source the engine reads when it needs it, for a base too long
 * to hold: read through twice at once (its level, then its working-rate copy),
 * and afterwards the stretches the searches at the base's own rate look at.
 * Only the working-rate copy is kept, and every result is the one
 * varnow_set_base_audio gives for the same samples. `read` and `user` must
 * stay valid until the engine is destroyed; calls to `read` never overlap.
 * Returns 4, 2, 1 (count 0, null reader, or a rate as above) or 0. */
int varnow_set_base_reader(varnow_t* varnow, uint64_t count, double sample_rate, varnow_base_reader read,
                           void* user);

/* Bytes an engine working at working_rate holds at most for a base of count
 * frames at sample_rate given through varnow_set_base_reader, besides the
 * tracks' own copies: its working-rate copy and what placing a track against
 * it takes. A base of many hours is correlated in blocks, so this grows by a
 * few bytes per working-rate sample. 0 for a rate that is not a finite number
 * above 0; at most UINT64_MAX. */
uint64_t varnow_base_reader_bytes(double working_rate, uint64_t count, double sample_rate);

/* Start (base samples, negative when the track begins before the base) and
 * length of a track. Returns 4, 3 (no base), 1 (rate not a finite number above
 * 0, count 0, unknown format, null pointer) or 0. */
int varnow_get_audio_range(varnow_t* varnow, int format, const void* samples, uint64_t count, double sample_rate,
                           int64_t* start, uint64_t* length);

/* Fine search around *start. Returns 4, 3, 1 as above, or 0. */
int varnow_refine_audio_range(varnow_t* varnow, int format, const void* samples, uint64_t count, double sample_rate,
                              int64_t* start);

/* How far the last track placed by varnow_get_audio_range can be trusted. */
enum { VARNOW_MATCH_NO = 0, VARNOW_MATCH_YES = 1, VARNOW_MATCH_AMBIGUOUS = 2 };

struct varnow_match_quality {
    /* Normalised correlation (-1..1) of the track with the base stretch it was
     * placed on, at the base's rate; negative for an inverted track. */
    double ncc;
    /* The best candidate's absolute score over the runner-up's (at most 1000):
     * near 1 when another place in the base fits almost as well. */
    double psr;
    /* Peak of the working-rate correlation over its spread: (peak - mean) /
     * standard deviation, in absolute value. */
    double z;
    int32_t polarity; /* 1, or -1 for an inverted track */
    int32_t verdict;  /* VARNOW_MATCH_YES, _AMBIGUOUS or _NO */
    /* Tracks of 60 s or more (30 s for one that is not a clean copy, |ncc|
     * below 0.95): 1, with the clock drift of the track against
     * the base in parts per million (positive when the track's clock runs
     * fast, that is it holds more samples for the same time) and the base
     * position of the track's first sample at that pace. Else 0. */
    int32_t drift_known;
    double drift_ppm;
    int64_t first_sample;
};

/* Quality of the last varnow_get_audio_range that succeeded. Returns 4, 3
 * (no base), 1 (null result, or no track placed yet) or 0. */
int varnow_get_match_quality(varnow_t* varnow, struct varnow_match_quality* quality);

/* Every other place where the last track placed lies in the base too (a
 * jingle played several times): places at least the track's length away
 * from the best one and from each other where the track scores strongly
 * (|ncc| at least 0.5), in base order. Looked for only while
 * varnow_set_find_occurrences is on. */
struct varnow_occurrence {
    int64_t first_sample; /* base samples */
    double ncc;
    int32_t polarity;
};

/* Whether varnow_get_audio_range also looks for every other place (off by
 * default: it costs one more correlation per track). Returns 4 or 0. */
int varnow_set_find_occurrences(varnow_t* varnow, int32_t on);

/* Writes up to `capacity` occurrences of the last track placed and sets
 * *count to how many there are. Returns 4, 3, 1 (null count, null array
 * with a capacity, or no track placed) or 0. */
int varnow_get_occurrences(varnow_t* varnow, struct varnow_occurrence* occurrences, uint64_t capacity,
                           uint64_t* count);

/* Returns 4 for a null handle, else frees everything and returns 0. */
int varnow_destroy(varnow_t* varnow);

/* Static text for a status code; never null. */
const char* varnow_get_error_message(int32_t code);

#ifdef __cplusplus
}
#endif

#endif
