#include "ffmpeg_source.h"

#include <algorithm>
#include <memory>
#include <new>

#include "channel_average.h"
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

// A sound file libsndfile refused (a damaged WAV, ...) keeps its verdict,
// and text FFmpeg would show as a picture is no container.
bool left_to_libsndfile(const char* name) {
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
double promised_seconds(const AVFormatContext& format, int stream, int rate, int64_t frames) {
    if (format.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE || rate <= 0) return 0;
    const AVStream* st = format.streams[stream];
    double promised = 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        promised = static_cast<double>(st->duration) * av_q2d(st->time_base);
    else if (format.duration != AV_NOPTS_VALUE && format.duration > 0)
        promised = static_cast<double>(format.duration) / AV_TIME_BASE;
    const double held = static_cast<double>(frames) / rate;
    return promised - held > std::max(1.0, 0.01 * promised) ? promised : 0;
}

}  // namespace

const char readable_containers[] =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mpegts,mpeg,mxf,avi,asf,flv,dv,gxf,nut,"
    "aac,ac3,eac3,dts,truehd,mlp,loas,amr,wv,ape,tta,mpc,mpc8,"
    // Sound files libsndfile reads: opened here only to keep its verdict.
    "wav,w64,aiff,caf,flac,ogg,mp3,au,voc,tty";

struct FfmpegSource::Decoding {
    // Outlives the format context, whose interrupt callback points at it.
    vell::step_deadline deadline;
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    int stream = -1;
    std::unique_ptr<AVCodecContext, CodecCloser> decoder;
    std::unique_ptr<SwrContext, ResamplerCloser> resampler;
};

namespace {

using Decoding = FfmpegSource::Decoding;

// The container, opened the one guarded way: only files, and only the
// containers above, whatever the content says it is.
MediaRead open_format(const std::string& path, Decoding& d, std::string& why) {
    // FFmpeg would name a missing index or a format, not what is wrong.
    if (std::string plainly = vell::folder_or_empty(path); !plainly.empty()) {
        why = plainly;
        return MediaRead::failed;
    }
    vell::ffmpeg_reason reason;
    AVFormatContext* opened = nullptr;
    const int status = vell::open_container(path, readable_containers, d.deadline, opened);
    if (status < 0) {
        if (status == AVERROR_EXIT) {
            why = "unreadable: " + vell::no_data_came();
            return MediaRead::failed;
        }
        const std::string format = vell::probed_format(path, d.deadline);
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
    d.format.reset(opened);
    if (left_to_libsndfile(d.format->iformat->name)) return MediaRead::not_media;
    return MediaRead::read;
}

// The first audio stream, and whether a picture lies beside it.
MediaRead choose_stream(Decoding& d, AudioFacts& facts, std::string& why) {
    d.deadline.renew();
    if (const int status = avformat_find_stream_info(d.format.get(), nullptr); status < 0) {
        why = "unreadable: " + av_error(status);
        return MediaRead::failed;
    }
    for (unsigned i = 0; i < d.format->nb_streams; ++i) {
        const AVStream* st = d.format->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && d.stream < 0) d.stream = static_cast<int>(i);
        // A cover picture is not a video.
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            facts.video = true;
    }
    if (d.stream < 0) {
        why = "no audio stream";
        return MediaRead::failed;
    }
    return MediaRead::read;
}

// Its decoder, and the rate and channels it gives, within bounds.
MediaRead open_decoder(Decoding& d, AudioFacts& facts, std::string& why) {
    const AVCodecParameters* parameters = d.format->streams[d.stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) {
        why = std::string("unreadable: no decoder for its audio (") + avcodec_get_name(parameters->codec_id) + ")";
        return MediaRead::failed;
    }
    d.decoder.reset(avcodec_alloc_context3(codec));
    if (!d.decoder || avcodec_parameters_to_context(d.decoder.get(), parameters) < 0 ||
        avcodec_open2(d.decoder.get(), codec, nullptr) < 0) {
        why = "unreadable: cannot start its audio decoder";
        return MediaRead::failed;
    }
    AVCodecContext& decoder = *d.decoder;
    if (decoder.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && decoder.ch_layout.nb_channels > 0) {
        const int channels = decoder.ch_layout.nb_channels;
        av_channel_layout_uninit(&decoder.ch_layout);
        av_channel_layout_default(&decoder.ch_layout, channels);
    }
    facts.rate = decoder.sample_rate;
    facts.channels = decoder.ch_layout.nb_channels;
    if (facts.rate <= 0 || facts.channels <= 0) {
        why = "unreadable: its audio has no sample rate or no channels";
        return MediaRead::failed;
    }
    if (facts.channels > most_channels || facts.rate > highest_rate) {
        why = "unreadable: its audio has " + std::to_string(facts.channels) +
              (facts.channels == 1 ? " channel at " : " channels at ") + std::to_string(facts.rate) + " Hz; at most " +
              std::to_string(most_channels) + " channels at " + std::to_string(highest_rate) + " Hz are read";
        return MediaRead::failed;
    }
    return MediaRead::read;
}

// What turns each decoded frame into interleaved floats.
MediaRead make_converter(Decoding& d, std::string& why) {
    AVCodecContext& decoder = *d.decoder;
    SwrContext* made = nullptr;
    if (swr_alloc_set_opts2(&made, &decoder.ch_layout, AV_SAMPLE_FMT_FLT, decoder.sample_rate, &decoder.ch_layout,
                            decoder.sample_fmt, decoder.sample_rate, 0, nullptr) < 0 ||
        swr_init(made) < 0) {
        swr_free(&made);
        why = "unreadable: cannot convert its audio";
        return MediaRead::failed;
    }
    d.resampler.reset(made);
    return MediaRead::read;
}

// Every step up to the first packet; `facts` gets the rate, channels and
// picture.
std::unique_ptr<Decoding> open_decoding(const std::string& path, AudioFacts& facts, MediaRead& status,
                                        std::string& why) {
    // The libraries' own diagnostics would interleave with the programs' output.
    av_log_set_level(AV_LOG_QUIET);
    auto d = std::make_unique<Decoding>();
    facts.video = false;
    if ((status = open_format(path, *d, why)) != MediaRead::read ||
        (status = choose_stream(*d, facts, why)) != MediaRead::read ||
        (status = open_decoder(*d, facts, why)) != MediaRead::read ||
        (status = make_converter(*d, why)) != MediaRead::read)
        return nullptr;
    return d;
}

// Turns every decoded frame into interleaved floats for the sink.
class Converter {
public:
    Converter(SwrContext* resampler, int channels) : resampler_(resampler), channels_(channels) {}
    // False when the sink stops or conversion fails (`failed` then set).
    bool convert(const AVFrame* frame, const FrameSink& sink, int64_t& frames) {
        const int count = frame->nb_samples;
        if (count <= 0) return true;
        block_.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_));
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(block_.data())};
        const int made = swr_convert(resampler_, out, count, const_cast<const uint8_t**>(frame->extended_data), count);
        if (made < 0) {
            failed = true;
            return false;
        }
        frames += made;
        return sink(block_.data(), made);
    }
    bool failed = false;

private:
    SwrContext* resampler_;
    int channels_;
    std::vector<float> block_;
};

}  // namespace

FfmpegSource::FfmpegSource(const std::string& path) : AudioSource(path) {}
FfmpegSource::~FfmpegSource() = default;

std::unique_ptr<FfmpegSource> FfmpegSource::open(const std::string& path, MediaRead& status, std::string& why) {
    std::unique_ptr<FfmpegSource> source(new FfmpegSource(path));
    source->decoding_ = open_decoding(path, source->facts_, status, why);
    if (!source->decoding_) return nullptr;
    return source;
}

bool FfmpegSource::decode(const FrameSink& sink, bool& stopped, std::string& why) {
    stopped = false;
    // Each read decodes from the start: the first uses what open() made.
    std::unique_ptr<Decoding> d = std::move(decoding_);
    if (!d) {
        MediaRead status;
        if (!(d = open_decoding(path_, facts_, status, why))) return false;
    }
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (!packet || !frame) throw std::bad_alloc();

    Converter converter(d->resampler.get(), facts_.channels);
    int64_t frames = 0;
    // Takes every frame the decoder has ready; false once the sink stopped,
    // the decoder failed or the stream changed its shape.
    auto drain = [&]() {
        for (;;) {
            int got = avcodec_receive_frame(d->decoder.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) {
                why = "unreadable: " + av_error(got);
                return false;
            }
            if (frame->sample_rate != facts_.rate || frame->ch_layout.nb_channels != facts_.channels) {
                why = "unreadable: its audio changes rate or channels part-way";
                return false;
            }
            const bool more = converter.convert(frame.get(), sink, frames);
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
    int status = 0;
    d->deadline.renew();
    while (ok && (status = av_read_frame(d->format.get(), packet.get())) >= 0) {
        if (packet->stream_index == d->stream) {
            // A damaged packet is skipped, as players do; the stream goes on.
            if (avcodec_send_packet(d->decoder.get(), packet.get()) >= 0) ok = drain();
        }
        av_packet_unref(packet.get());
        d->deadline.renew();
    }
    if (ok && status == AVERROR_EXIT) {
        why = "unreadable: " + vell::no_data_came();
        return false;
    }
    if (ok && status != AVERROR_EOF && status < 0) {
        why = "unreadable: " + av_error(status);
        return false;
    }
    if (ok) {
        avcodec_send_packet(d->decoder.get(), nullptr);
        ok = drain();
    }
    if (!ok && !stopped) return false;
    if (!stopped) {
        facts_.frames = frames;
        facts_.length_known = true;
        facts_.promised_seconds = promised_seconds(*d->format, d->stream, facts_.rate, frames);
        facts_.promiser = "container";
    }
    return true;
}

SF_INFO FfmpegSource::output_format() const {
    SF_INFO format{};
    format.samplerate = facts_.rate;
    format.channels = facts_.channels;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    format.frames = facts_.frames;
    return format;
}

MediaRead FfmpegSource::read_average(std::vector<float>& samples, std::string& why) {
    samples.clear();
    const uint64_t memory = usable_memory();
    bool too_long = false;
    bool stopped = false;
    bool read = true;
    try {
        read = decode(
            [&](const float* frames, int64_t count) {
                const int channels = facts_.channels;
                if (!fits_in_memory(static_cast<int64_t>(samples.size()) + count, channels, memory, why)) {
                    too_long = true;
                    return false;
                }
                const std::size_t at = samples.size();
                samples.resize(at + static_cast<std::size_t>(count));
                average_channels(frames, count, channels, samples.data() + at);
                return true;
            },
            stopped, why);
    } catch (const std::bad_alloc&) {
        why = std::to_string(samples.size()) + " frames and more do not fit in the memory available";
        too_long = true;
    }
    if (too_long) {
        samples = std::vector<float>();
        return MediaRead::too_long;
    }
    return read ? MediaRead::read : MediaRead::failed;
}

bool FfmpegSource::stream_average(const FrameSink& sink, std::string& why) {
    std::vector<float> mono;
    bool stopped = false;
    return decode(
        [&](const float* frames, int64_t count) {
            mono.resize(static_cast<std::size_t>(count));
            average_channels(frames, count, facts_.channels, mono.data());
            return sink(mono.data(), count);
        },
        stopped, why);
}

bool FfmpegSource::stream(int64_t first, int64_t end, const FrameSink& sink, int64_t& reached, std::string& why) {
    // The stream's frame at the start of the next block: frames before
    // `first` are decoded and passed over.
    int64_t position = 0;
    bool stopped = false;
    const bool read = decode(
        [&](const float* frames, int64_t count) {
            const int64_t from = std::max(position, first), to = std::min(position + count, end);
            const int64_t at = position;
            position += count;
            if (to > from && !sink(frames + (from - at) * facts_.channels, to - from)) return false;
            return position < end;
        },
        stopped, why);
    reached = position;
    return read;
}

bool FfmpegSource::copy_stretch(SoundFile& out, int64_t start, uint64_t length, std::string& why) {
    const int channels = facts_.channels;
    uint64_t written = 0;
    auto write_failed = [&] {
        why = std::string("cannot write the output file: ") + sf_strerror(out.get());
        return false;
    };
    auto write_silence = [&](uint64_t frames) {
        std::vector<float> silence(static_cast<std::size_t>(std::min<uint64_t>(frames, 4096)) * channels, 0.0f);
        while (frames > 0) {
            const sf_count_t k = static_cast<sf_count_t>(std::min<uint64_t>(frames, 4096));
            if (sf_writef_float(out.get(), silence.data(), k) != k) return false;
            frames -= static_cast<uint64_t>(k);
            written += static_cast<uint64_t>(k);
        }
        return true;
    };
    if (start < 0 && !write_silence(static_cast<uint64_t>(-start))) return write_failed();
    bool failed_writing = false;
    int64_t reached = 0;
    const bool read = stream(
        std::max<int64_t>(start, 0), start + static_cast<int64_t>(length),
        [&](const float* frames, int64_t count) {
            if (sf_writef_float(out.get(), frames, static_cast<sf_count_t>(count)) != count) {
                failed_writing = true;
                return false;
            }
            written += static_cast<uint64_t>(count);
            return true;
        },
        reached, why);
    if (failed_writing) return write_failed();
    if (!read) return false;
    if (written < length && !write_silence(length - written)) return write_failed();
    return true;
}

}  // namespace media
