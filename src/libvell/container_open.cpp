/*
 * Opens media files through FFmpeg under two limits, the file protocol alone and a whitelist of
 * demuxers. The default whitelist is built once, by walking FFmpeg's demuxers and dropping those
 * that opens_other_resources knows. A caller passes one step_deadline to open_container and, if
 * the file was refused, to probed_format; each renews it before it may block. The context keeps a
 * pointer to that deadline, which must therefore outlive it.
 */
#include "container_open.h"

#include <mutex>
#include <new>

namespace vell {

bool opens_other_resources(const std::string& demuxer)
{
    static const char* const names[] = {"hls", "applehttp", "concat", "dash", "webm_dash_manifest", "sdp", "rtsp",
                                        "rtp", "image2", "ffmetadata", "mpjpeg", "hds", "smil", "mms", "imf"};
    for (const char* n : names)
        if (demuxer == n)
            return true;
    return false;
}

const char* self_contained_formats()
{
    // Static, so the returned pointer stays good after the call; call_once lets several threads
    // make the first call together.
    static std::string list;
    static std::once_flag made;
    std::call_once(made, [] {
        void* state = nullptr;
        while (const AVInputFormat* format = av_demuxer_iterate(&state)) {
            // A demuxer's name may list several ("mov,mp4,m4a,...").
            std::string names = format->name;
            bool other = false;
            // For "mov,mp4" the parts start at 0 and 4; the last search finds no comma, min makes
            // that 7, and from = 8 ends the loop.
            for (std::size_t from = 0; from <= names.size();) {
                const std::size_t comma = std::min(names.find(',', from), names.size());
                other = other || opens_other_resources(names.substr(from, comma - from));
                from = comma + 1;
            }
            if (other)
                continue;
            if (!list.empty())
                list += ',';
            list += names;
        }
    });
    return list.c_str();
}

std::string no_data_came()
{
    return "no data came for " + std::to_string(container_step_patience.count()) + " s";
}

int open_container(const std::string& path, const char* formats, step_deadline& deadline, AVFormatContext*& context)
{
    context = avformat_alloc_context();
    if (!context)
        throw std::bad_alloc();
    // Set before the open, so that the open itself can be interrupted.
    context->interrupt_callback = deadline.callback();
    // Only files, however a name is spelled: no network, no pipes.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", formats, 0);
    deadline.renew();
    // On failure FFmpeg frees the context and sets it to null.
    const int status = avformat_open_input(&context, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    return status;
}

std::string probed_format(const std::string& path, step_deadline& deadline)
{
    AVIOContext* io = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const AVIOInterruptCB interrupt = deadline.callback();
    deadline.renew();
    const int opened = avio_open2(&io, path.c_str(), AVIO_FLAG_READ, &interrupt, &options);
    av_dict_free(&options);
    if (opened < 0)
        return "";
    const AVInputFormat* format = nullptr;
    std::string name;
    // No format whitelist applies here, so this can name a demuxer that open_container refused.
    if (av_probe_input_buffer2(io, &format, path.c_str(), nullptr, 0, 0) >= 0 && format)
        name = format->name;
    avio_closep(&io);
    return name;
}

} // namespace vell
