/*
 * Writes one track's stretch of the base to its own output file. The output is created in a staged
 * form, filled by a plain or a drift-corrected copy, and then committed; the message line and the
 * report name it only after the commit succeeded. Each failure is told on the terminal and
 * returned as false.
 */
#include "output_writing.h"

#include <algorithm>

#include "absolute_path.h"
#include "drift_correction.h"
#include "output_conflict.h"
#include "staged_output.h"

namespace varnow {

bool write_track_output(const Options& options, std::size_t index, BaseRead& base, const TrackReport& placed,
                        const std::string& step, RunLog& log, std::string& corrected) {
    // Cleared first, so that a name left from an earlier track cannot pass for this one's.
    corrected.clear();
    const int64_t start = placed.first_sample;
    const uint64_t length = placed.length;
    const std::string out_name = output_name(options, index);
    log.terminal.progress(step + "writing " + out_name + " ...");
    media::StagedOutput out;
    std::string reason;
    // A track longer than the base has only silence past it: an hour of
    // silence is not worth a disk's room.
    const uint64_t base_frames = static_cast<uint64_t>(std::max<sf_count_t>(base.info.frames, 0));
    // For a track of 480000 frames and a base of 441000, the output holds 441000. A negative frame
    // count was raised to 0 above, since the cast would have made it huge.
    const uint64_t out_length = std::min<uint64_t>(length, base_frames);
    if (out_length < length) {
        log.terminal.say("WARNING: Output " + out_name + " holds the base's length, " + std::to_string(out_length) +
                         " frames, of the track's " + std::to_string(length) + "; the rest would lie past the base.\n");
    }
    if (!out.create(out_name, base.info, static_cast<sf_count_t>(out_length), reason)) {
        log.terminal.say("ERROR: Cannot create output file " + out_name + ": " + reason + "\n");
        return false;
    }
    // At the track's pace where its drift is known and wanted.
    const bool drifted = options.correct_drift && placed.quality && placed.quality->drift_known;
    if (drifted) {
        media::DriftCorrection c;
        c.first_sample = placed.quality->first_sample;
        // The drift is in parts per million: 50 gives a ratio of 1.00005.
        c.ratio = 1 + placed.quality->drift_ppm * 1e-6;
        c.length = out_length;
        c.converter = options.src_converter;
        if (!media::copy_drift_corrected(*base.sound, out.file(), c, reason)) {
            log.terminal.say("ERROR: Cannot copy the base's stretch to " + out_name + ": " + reason + "\n");
            return false;
        }
    } else if (!base.sound->copy_stretch(out.file(), start, out_length, reason)) {
        // A sound file's copy has said why itself.
        if (!reason.empty())
            log.terminal.say("ERROR: Cannot copy the base's stretch to " + out_name + ": " + reason + "\n");
        else
            log.terminal.clear();
        return false;
    }
    // With --correct-drift, false is recorded too, for a track whose drift is not known.
    if (options.correct_drift) log.report.set_last_drift_corrected(drifted);
    if (drifted) corrected = media::absolute_path(out_name);
    if (!out.commit(reason)) {
        log.terminal.say("ERROR: Cannot write the output file " + out_name + ": " + reason + "\n");
        return false;
    }
    log.messages.send_message("wrote-file", "file", out_name);
    log.report.set_last_output(out_name);
    return true;
}

}  // namespace varnow
