/*
 * Reads what a media file says about itself through FFmpeg: picture size and rate, sound format,
 * creation time and start on the clock. The streams are walked first, because turning a timecode
 * into seconds needs the picture's rate and a sample count needs the sound's. What cannot be read
 * keeps its default, so a file that fails to open yields untouched facts instead of an error.
 */
#include "media_facts.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "container_open.h"
#include "ffmpeg_source.h"
#include "frame_rate.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace editors {

namespace {

// The text belongs to the dictionary, so it must be used before the container is closed. Null when
// the key is absent.
const char* tag(AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry ? entry->value : nullptr;
}

}  // namespace

MediaFacts probe_media_facts(const std::string& path) {
    MediaFacts facts;
    // This setting is FFmpeg's own and holds for the whole process, not just for this file.
    av_log_set_level(AV_LOG_QUIET);
    vell::step_deadline deadline;
    AVFormatContext* opened = nullptr;
    const int status = vell::open_container(path, media::readable_containers, deadline, opened);
    if (status < 0) return facts;
    deadline.renew();
    if (avformat_find_stream_info(opened, nullptr) >= 0) {
        int audio_rate = 0;
        const char* timecode = tag(opened->metadata, "timecode");
        for (unsigned i = 0; i < opened->nb_streams; ++i) {
            const AVStream* st = opened->streams[i];
            const AVCodecParameters* p = st->codecpar;
            // The container's timecode comes first, then that of the first stream carrying one.
            if (!timecode) timecode = tag(st->metadata, "timecode");
            // Cover art is stored as a video stream too, and must not make a sound file count as
            // video. The flag is set even if the stream gives no size.
            if (p->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
                facts.video = true;
            if (p->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
                !facts.has_picture() && p->width > 0 && p->height > 0) {
                facts.width = p->width;
                facts.height = p->height;
                const AVRational sar =
                    st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : p->sample_aspect_ratio;
                if (sar.num > 0 && sar.den > 0) {
                    facts.sar_num = sar.num;
                    facts.sar_den = sar.den;
                }
                // The average rate is preferred; the other serves where no average is known.
                const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
                if (rate.num > 0 && rate.den > 0) {
                    facts.fps_num = rate.num;
                    facts.fps_den = rate.den;
                }
            } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && facts.channels == 0) {
                // Taken from the first audio stream that states its channels; later ones do not
                // replace it.
                facts.channels = p->ch_layout.nb_channels;
                audio_rate = p->sample_rate;
                facts.sample_rate = p->sample_rate;
            }
        }
        // "2026-05-01T14:03:22.000000Z", as FFmpeg gives a MOV/MP4's.
        if (const char* made = tag(opened->metadata, "creation_time")) {
            int year = 0, month = 0, day = 0, hour = -1, minute = -1;
            double second = -1;
            if (std::sscanf(made, "%d-%d-%dT%d:%d:%lf", &year, &month, &day, &hour, &minute, &second) == 6 &&
                year > 1970 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour < 24 &&
                minute >= 0 && minute < 60 && second >= 0 && second < 61) {
                facts.creation_seconds = hour * 3600.0 + minute * 60.0 + second;
                // Holds the date alone, so timegm gives midnight UTC and the seconds of the day
                // are added with their fraction. 14:03:22 is 50602 seconds.
                std::tm when{};
                when.tm_year = year - 1900;
                when.tm_mon = month - 1;
                when.tm_mday = day;
                facts.creation_epoch = static_cast<double>(timegm(&when)) + facts.creation_seconds;
                facts.creation_text = made;
            }
        }
        // Without a picture rate, as in a sound file, timecode is counted at 25.
        const double fps = facts.fps_num > 0 ? static_cast<double>(facts.fps_num) / facts.fps_den : 25.0;
        if (timecode) {
            // An unreadable timecode gives a value below 0 and leaves the clock unnamed;
            // time_reference is not tried then, as it is looked up only when there is no timecode
            // tag.
            facts.timecode_seconds = timecode_seconds(timecode, fps);
            if (facts.timecode_seconds >= 0) facts.clock = "timecode";
        } else if (const char* reference = tag(opened->metadata, "time_reference")) {
            // A recorder's BWF: samples since midnight.
            char* end = nullptr;
            const double samples = std::strtod(reference, &end);
            // The whole tag has to be a number. 172800000 samples at 48000 are 3600 seconds, one
            // in the morning.
            if (end != reference && *end == '\0' && samples >= 0 && audio_rate > 0) {
                facts.timecode_seconds = samples / audio_rate;
                facts.clock = "time_reference";
            }
        }
    }
    // Reached whether or not the stream information was found, so an opened container is closed
    // either way.
    avformat_close_input(&opened);
    return facts;
}

}  // namespace editors
