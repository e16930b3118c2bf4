/* A program of someone else's: aligns a clip cut from generated noise with
 * the installed engine and prints where it was found. */
#include <stdio.h>
#include <stdlib.h>
#include <varnow.h>

int main(void) {
    enum { rate = 8000, base_frames = rate * 20, clip_start = 12345, clip_frames = rate * 3 };
    float* base = malloc(sizeof(float) * base_frames);
    unsigned state = 7;
    for (int i = 0; i < base_frames; ++i) {
        /* The fixed seed and the wrapping unsigned arithmetic give the same noise on every run, so
           the result can be compared as exact text. */
        state = state * 1664525u + 1013904223u;
        /* The shift leaves 24 bits, which a float holds exactly; dividing by 2^24 and subtracting
           0.5 gives samples from -0.5 up to, but not including, 0.5. */
        base[i] = (float)(state >> 8) / 16777216.0f - 0.5f;
    }
    varnow_t* engine = varnow_create(1000.0, 1);
    if (!engine || varnow_set_base_audio(engine, VARNOW_FORMAT_FLOAT, base, base_frames, rate) != VARNOW_OK) return 1;
    int64_t start = 0;
    uint64_t length = 0;
    int status = varnow_get_audio_range(engine, VARNOW_FORMAT_FLOAT, base + clip_start, clip_frames, rate, &start, &length);
    struct varnow_match_quality quality;
    /* Quality is asked for only after a successful match, so a failed match keeps its own status
       for the message. */
    if (status == VARNOW_OK) status = varnow_get_match_quality(engine, &quality);
    if (status != VARNOW_OK) {
        printf("error: %s\n", varnow_get_error_message(status));
        return 1;
    }
    printf("start %lld length %llu verdict %d\n", (long long)start, (unsigned long long)length, quality.verdict);
    varnow_destroy(engine);
    free(base);
    return 0;
}
