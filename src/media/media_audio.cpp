/*
 * Decodes the first audio stream of a container with FFmpeg and hands it, block by block as
 * interleaved floats, to a sink that may stop it. decode_media_audio does the work: it opens the
 * container, picks the stream, starts decoder and resampler, then loops over packets.
 * read_media_average and copy_partial_media are sinks around it, one averaging the channels into
 * memory, the other writing a stretch to a sound file. The caller's MediaAudioInfo is the shared
 * state: rate and channels are set before the first block, which the sinks rely on, and the frame
 * count grows as blocks pass. A stop by the sink still counts as read, so each wrapper keeps its
 * own flag for why it stopped.
 */
#include "media_audio.h"

#include <algorithm>
#include <memory>
#include <new>

#include "container_open.h"
#include "media_check.h"
#include "memory_limit.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

namespace media {

namespace {

std::string av_error(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg's free functions take the address of a pointer and null it, so each of these deleters
// passes the address of its own copy. With them, the early returns and exceptions below release
// whatever was already opened.
struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct ResamplerCloser {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Turns every decoded frame into interleaved floats for the sink.
class Converter {
public:
    // Borrows the resampler, which must outlive the converter.
    Converter(SwrContext* resampler, int channels) : resampler_(resampler), channels_(channels) {}
    // False when the sink stops or conversion fails (`failed` then set).
    bool convert(const AVFrame* frame, const MediaSink& sink, int64_t& frames) {
        const int count = frame->nb_samples;
        // A frame without samples is a success, and the sink is not called for it.
        if (count <= 0) return true;
        // The block is reused for the next frame, so a sink must copy what it wants to keep.
        block_.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_));
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(block_.data())};
        // Packed float output fills a single plane, hence one output pointer. Input and output
        // rates are equal, so room for `count` frames is enough. The input goes through
        // extended_data because planar audio with more than 8 channels does not fit in the frame's
        // data array.
        const int made = swr_convert(resampler_, out, count, const_cast<const uint8_t**>(frame->extended_data), count);
        if (made < 0) {
            failed = true;
            return false;
        }
        // Counted before the sink runs, so a sink that reads the total sees its own block
        // included.
        frames += made;
        return sink(block_.data(), made);
    }
    bool failed = false;

private:
    SwrContext* resampler_;
    int channels_;
    std::vector<float> block_;
};

// A sound file libsndfile refused (a damaged WAV, ...) keeps its verdict,
// and text FFmpeg would show as a picture is no container.
bool left_to_libsndfile(const char* name) {
    // These names also have to stay in readable_containers: one missing there would be refused on
    // opening and reported as a failure, not as not_media. The comparison is with the demuxer's
    // whole name.
    static const char* const names[] = {"wav", "w64", "aiff", "flac", "ogg", "au", "caf", "voc", "mp3", "tty"};
    for (const char* n : names)
        if (std::string(name) == n) return true;
    return false;
}

// The most channels and the highest rate a stream may have: far above what
// recorders write, far below what would make one frame's buffers huge.
constexpr int most_channels = 64;
constexpr int highest_rate = 768000;

// A container's index tells how long its stream is (an MP4's moov, read
// before any sound); a file cut short holds less. A length FFmpeg guessed
// from the bit rate promises nothing, and a few hundred milliseconds of
// codec delay and padding are no shortfall.
double promised_seconds(const AVFormatContext& format, int stream, const MediaAudioInfo& info) {
    // The rate check also guards the division below.
    if (format.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE || info.rate <= 0) return 0;
    const AVStream* st = format.streams[stream];
    double promised = 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        promised = static_cast<double>(st->duration) * av_q2d(st->time_base);
    else if (format.duration != AV_NOPTS_VALUE && format.duration > 0)
        promised = static_cast<double>(format.duration) / AV_TIME_BASE;
    // info.frames must be final here, after the decoder has been flushed, or the frames still held
    // back would count as missing.
    const double held = static_cast<double>(info.frames) / info.rate;
    // The shortfall must exceed 1 s or 1 % of the promise, whichever is more. Of 600 s promised,
    // 595 held is 5 s short, under the 6 s allowed, and gives 0; 590 held is 10 s short and gives
    // 600.
    return promised - held > std::max(1.0, 0.01 * promised) ? promised : 0;
}

}  // namespace

const char readable_containers[] =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mpegts,mpeg,mxf,avi,asf,flv,dv,gxf,nut,"
    "aac,ac3,eac3,dts,truehd,mlp,loas,amr,wv,ape,tta,mpc,mpc8,"
    // Sound files libsndfile reads: opened here only to keep its verdict.
    "wav,w64,aiff,caf,flac,ogg,mp3,au,voc,tty";

// Returns read when the stream ends or the sink stops it. A failure can come after the sink has
// already taken blocks, so a caller must not treat those as the whole stream.
MediaRead decode_media_audio(const std::string& path, MediaAudioInfo& info, const MediaSink& sink, std::string& why) {
    // The libraries' own diagnostics would interleave with varnow's output.
    av_log_set_level(AV_LOG_QUIET);
    // A reused info would otherwise add this file's frames to the last one's and keep its video
    // flag.
    info = MediaAudioInfo{};
    // FFmpeg would name a missing index or a format, not what is wrong.
    if (std::string plainly = vell::folder_or_empty(path); !plainly.empty()) {
        why = plainly;
        return MediaRead::failed;
    }
    // Only files, and only the containers above, whatever the content says
    // it is.
    vell::step_deadline deadline;
    vell::ffmpeg_reason reason;
    AVFormatContext* opened = nullptr;
    int status = vell::open_container(path, readable_containers, deadline, opened);
    if (status < 0) {
        if (status == AVERROR_EXIT) {
            why = "unreadable: " + vell::no_data_came();
            return MediaRead::failed;
        }
        // Opening failed, so the content is probed to choose the verdict: a format outside the
        // list fails with its name, a listed one fails with FFmpeg's reason, and an unknown one or
        // one of libsndfile's gives not_media.
        const std::string format = vell::probed_format(path, deadline);
        if (!format.empty() && !av_match_list(format.c_str(), readable_containers, ',')) {
            why = vell::opens_other_resources(format)
                      ? "its content is a " + format + " list, which names other files; only the file named is read"
                      : "its content is FFmpeg's " + format + " format, not a sound or video container varnow reads";
            return MediaRead::failed;
        }
        // A container FFmpeg knows but cannot open (a MOV cut before its
        // index): its reason, not libsndfile's "not recognised".
        if (!format.empty() && !left_to_libsndfile(format.c_str())) {
            why = "unreadable: " + reason.text(status);
            return MediaRead::failed;
        }
        why = av_error(status);
        return MediaRead::not_media;
    }
    // Declared after the deadline, so the context is closed while the deadline still exists.
    std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    if (left_to_libsndfile(format->iformat->name)) return MediaRead::not_media;
    deadline.renew();
    if ((status = avformat_find_stream_info(format.get(), nullptr)) < 0) {
        why = "unreadable: " + av_error(status);
        return MediaRead::failed;
    }
    int stream = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && stream < 0) stream = static_cast<int>(i);
        // A cover picture is not a video.
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            info.video = true;
    }
    // info.video is set by now, so it holds even for a file with pictures and no sound.
    if (stream < 0) {
        why = "no audio stream";
        return MediaRead::failed;
    }
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) {
        why = std::string("unreadable: no decoder for its audio (") + avcodec_get_name(parameters->codec_id) + ")";
        return MediaRead::failed;
    }
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0 ||
        (status = avcodec_open2(decoder.get(), codec, nullptr)) < 0) {
        why = "unreadable: cannot start its audio decoder";
        return MediaRead::failed;
    }
    // Some streams give only a channel count. The default layout for that count is used, such as
    // stereo for 2; the count is saved first because uninit clears it.
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && decoder->ch_layout.nb_channels > 0) {
        const int channels = decoder->ch_layout.nb_channels;
        av_channel_layout_uninit(&decoder->ch_layout);
        av_channel_layout_default(&decoder->ch_layout, channels);
    }
    // Taken from the opened decoder, and each decoded frame is checked against these values later.
    info.rate = decoder->sample_rate;
    info.channels = decoder->ch_layout.nb_channels;
    if (info.rate <= 0 || info.channels <= 0) {
        why = "unreadable: its audio has no sample rate or no channels";
        return MediaRead::failed;
    }
    if (info.channels > most_channels || info.rate > highest_rate) {
        why = "unreadable: its audio has " + std::to_string(info.channels) +
              (info.channels == 1 ? " channel at " : " channels at ") + std::to_string(info.rate) + " Hz; at most " +
              std::to_string(most_channels) + " channels at " + std::to_string(highest_rate) + " Hz are read";
        return MediaRead::failed;
    }
    // Layout and rate are the same on both sides, so only the sample format changes. No frames are
    // held back in the resampler, which is why it needs no flush at the end.
    SwrContext* made = nullptr;
    if (swr_alloc_set_opts2(&made, &decoder->ch_layout, AV_SAMPLE_FMT_FLT, decoder->sample_rate, &decoder->ch_layout,
                            decoder->sample_fmt, decoder->sample_rate, 0, nullptr) < 0 ||
        swr_init(made) < 0) {
        swr_free(&made);
        why = "unreadable: cannot convert its audio";
        return MediaRead::failed;
    }
    std::unique_ptr<SwrContext, ResamplerCloser> resampler(made);
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    // read_media_average catches this and reports too_long; copy_partial_media lets it through to
    // its caller.
    if (!packet || !frame) throw std::bad_alloc();

    Converter converter(resampler.get(), info.channels);
    // drain returns false for a stop as well as for an error; this tells them apart.
    bool stopped = false;
    // Takes every frame the decoder has ready; false once the sink stopped,
    // the decoder failed or the stream changed its shape.
    auto drain = [&]() {
        // One packet can yield several frames or none. EAGAIN means the decoder wants another
        // packet, and EOF comes once it has been flushed.
        for (;;) {
            int got = avcodec_receive_frame(decoder.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) {
                why = "unreadable: " + av_error(got);
                return false;
            }
            // The resampler was set up for one shape, and the sinks step through blocks by
            // info.channels, so a change would misread the samples.
            if (frame->sample_rate != info.rate || frame->ch_layout.nb_channels != info.channels) {
                why = "unreadable: its audio changes rate or channels part-way";
                return false;
            }
            const bool more = converter.convert(frame.get(), sink, info.frames);
            av_frame_unref(frame.get());
            if (!more) {
                if (converter.failed)
                    why = "unreadable: cannot convert its audio";
                else
                    stopped = true;
                return false;
            }
        }
    };
    bool ok = true;
    deadline.renew();
    while (ok && (status = av_read_frame(format.get(), packet.get())) >= 0) {
        // Packets of other streams are read and dropped.
        if (packet->stream_index == stream) {
            // A damaged packet is skipped, as players do; the stream goes on.
            if (avcodec_send_packet(decoder.get(), packet.get()) >= 0) ok = drain();
        }
        av_packet_unref(packet.get());
        // Renewed after the sink has run, so the limit covers a single read, not the whole file or
        // the sink's own time.
        deadline.renew();
    }
    // When ok is false, `why` already holds the drain's reason, or the sink stopped, so the read
    // status is not looked at.
    if (ok && status == AVERROR_EXIT) {
        why = "unreadable: " + vell::no_data_came();
        return MediaRead::failed;
    }
    if (ok && status != AVERROR_EOF && status < 0) {
        why = "unreadable: " + av_error(status);
        return MediaRead::failed;
    }
    if (ok) {
        // A null packet makes the decoder give up the frames it still holds; without it the end of
        // the sound would be lost.
        avcodec_send_packet(decoder.get(), nullptr);
        ok = drain();
    }
    if (!ok && !stopped) return MediaRead::failed;
    // After a stop the frame count covers only part of the stream and would look like a file cut
    // short.
    if (!stopped) info.promised_seconds = promised_seconds(*format, stream, info);
    return MediaRead::read;
}

// Only the too-long path empties `samples`; a decode that fails part-way leaves the averages made
// so far.
MediaRead read_media_average(const std::string& path, MediaAudioInfo& info, std::vector<float>& samples,
                             std::string& why) {
    samples.clear();
    // Asked once, before the samples take up any of it, so every block is measured against the
    // same figure.
    const uint64_t memory = usable_memory();
    bool too_long = false;
    MediaRead result;
    try {
        result = decode_media_audio(
            path, info,
            [&](const float* frames, int64_t count) {
                const int channels = info.channels;
                // Tests the total with this block added, before anything is appended.
                if (!fits_in_memory(static_cast<int64_t>(samples.size()) + count, channels, memory, why)) {
                    too_long = true;
                    return false;
                }
                for (int64_t f = 0; f < count; ++f) {
                    float sum = 0.0f;
                    for (int c = 0; c < channels; ++c) sum += frames[f * channels + c];
                    // Two stereo frames 0.2, 0.4, 0.6, 0.0 become 0.3 and 0.3.
                    samples.push_back(sum / static_cast<float>(channels));
                }
                return true;
            },
            why);
    } catch (const std::bad_alloc&) {
        why = std::to_string(samples.size()) + " frames and more do not fit in the memory available";
        too_long = true;
        result = MediaRead::read;
    }
    if (too_long) {
        // Assigning a new vector gives the memory back; clear() would keep the capacity.
        samples = std::vector<float>();
        return MediaRead::too_long;
    }
    return result;
}

SF_INFO media_output_format(const MediaAudioInfo& info) {
    SF_INFO format{};
    format.samplerate = info.rate;
    format.channels = info.channels;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    // The length is known only from decoding, so `info` should come from a decode that ran to the
    // end.
    format.frames = info.frames;
    return format;
}

// Frames before the stream's start or past its end become silence. With start -100, length 1000
// and a stream of 600 frames, it writes 100 silent frames, the 600, then 300 silent ones.
bool copy_partial_media(const std::string& path, SoundFile& out, int64_t start, uint64_t length, std::string& why) {
    const int64_t end = start + static_cast<int64_t>(length);
    int64_t position = 0;  // the stream's frame at the start of the next block
    uint64_t written = 0;
    bool write_failed = false;
    std::vector<float> silence;
    auto write_silence = [&](uint64_t frames, int channels) {
        // One buffer of at most 4096 frames is written repeatedly: 10000 frames go out as 4096,
        // 4096 and 1808.
        silence.assign(static_cast<std::size_t>(std::min<uint64_t>(frames, 4096)) * channels, 0.0f);
        while (frames > 0) {
            const sf_count_t k = static_cast<sf_count_t>(std::min<uint64_t>(frames, 4096));
            if (sf_writef_float(out.get(), silence.data(), k) != k) return false;
            frames -= static_cast<uint64_t>(k);
            written += static_cast<uint64_t>(k);
        }
        return true;
    };
    MediaAudioInfo info;
    bool lead_written = false;
    MediaRead result = decode_media_audio(
        path, info,
        [&](const float* frames, int64_t count) {
            // The leading silence waits for the first block because the channel count is not known
            // until the decoder is open.
            if (!lead_written) {
                lead_written = true;
                if (start < 0 && !write_silence(static_cast<uint64_t>(-start), info.channels)) {
                    write_failed = true;
                    return false;
                }
            }
            // The part of this block inside the stretch. For start 1500, end 3000 and a block of
            // 1024 frames at 1024, it is 1500 to 2048, beginning 476 frames into the block.
            const int64_t from = std::max(position, start), to = std::min(position + count, end);
            position += count;
            if (to > from) {
                const sf_count_t k = static_cast<sf_count_t>(to - from);
                // position has already moved on, so position - count is the block's first frame.
                const float* first = frames + (from - (position - count)) * info.channels;
                if (sf_writef_float(out.get(), first, k) != k) {
                    write_failed = true;
                    return false;
                }
                written += static_cast<uint64_t>(k);
            }
            // Stops decoding once the stretch is covered.
            return position < end;
        },
        why);
    // Tested before the result, because a stop after a failed write comes back as read.
    if (write_failed) {
        why = std::string("cannot write the output file: ") + sf_strerror(out.get());
        return false;
    }
    if (result != MediaRead::read) return false;
    // A stream that gave no block never reached the sink, so its leading silence is still due.
    if (!lead_written && start < 0 && !write_silence(static_cast<uint64_t>(-start), info.channels)) {
        why = std::string("cannot write the output file: ") + sf_strerror(out.get());
        return false;
    }
    // written includes the leading silence, and the comparison keeps the unsigned subtraction from
    // wrapping.
    if (written < length && !write_silence(length - written, info.channels)) {
        why = std::string("cannot write the output file: ") + sf_strerror(out.get());
        return false;
    }
    return true;
}

}  // namespace media
