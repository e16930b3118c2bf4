#include "media_check.h"

#include "container_open.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace vell {

namespace {

// Where this thread keeps FFmpeg's errors, while an ffmpeg_reason lives.
thread_local std::string* capture_into = nullptr;

// Messages go where FFmpeg sends them by default, except on a thread that
// captures them: that thread says the reason itself, once.
void log_and_keep(void* context, int level, const char* format, va_list args)
{
    if (!capture_into) {
        av_log_default_callback(context, level, format, args);
        return;
    }
    if (level <= AV_LOG_ERROR) {
        va_list copy;
        va_copy(copy, args);
        char line[512];
        std::vsnprintf(line, sizeof line, format, copy);
        va_end(copy);
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        if (!text.empty())
            *capture_into = text;
    }
}

// Text art is what FFmpeg makes of any text or stray bytes: not a clip.
bool text_art(const AVInputFormat* format)
{
    for (const char* name : {"tty", "bin", "adf", "idf", "xbin"})
        if (std::strcmp(format->name, name) == 0)
            return true;
    return false;
}

// Text (notes, a subtitle, a log) rather than a damaged recording.
bool starts_as_text(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    unsigned char head[512];
    const std::size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    for (std::size_t i = 0; i < n; ++i)
        if (head[i] < 0x20 && head[i] != '\t' && head[i] != '\n' && head[i] != '\r')
            return false;
    return n > 0;
}

// What a missing index means to a person: the file was not finished.
std::string plainly(const std::string& reason)
{
    if (reason == "moov atom not found")
        return "its index (moov atom) is missing: the recording was cut short or not finished (" + reason + ")";
    return reason;
}

} // namespace

ffmpeg_reason::ffmpeg_reason() : outer(capture_into)
{
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(log_and_keep); });
    capture_into = &last;
}

ffmpeg_reason::~ffmpeg_reason()
{
    capture_into = outer;
}

std::string ffmpeg_reason::text(int status) const
{
    if (!last.empty())
        return plainly(last);
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, buffer, sizeof buffer);
    return buffer;
}

std::string folder_or_empty(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return "";
    return S_ISDIR(info.st_mode) ? "it is a folder" : S_ISREG(info.st_mode) && info.st_size == 0 ? "it is empty" : "";
}

std::string why_not_a_clip(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? "no such file" : std::string("cannot open it: ") + std::strerror(errno);
    if (const std::string why = folder_or_empty(path); !why.empty())
        return why;
    if (!S_ISREG(info.st_mode))
        return "";
    ffmpeg_reason reason;
    // The question is about this file alone: a playlist, a concat list or
    // an image sequence inside it names others (a live playlist would be
    // waited on for ever), and no step may wait longer than its patience.
    step_deadline deadline;
    AVFormatContext* context = nullptr;
    int status = open_container(path, self_contained_formats(), deadline, context);
    if (status == AVERROR_EXIT)
        return "FFmpeg cannot read it: " + no_data_came();
    if (status < 0) {
        if (const std::string format = probed_format(path, deadline); opens_other_resources(format))
            return "its content is a " + format + " list, which names other files; only a clip held in one file is played";
        return starts_as_text(path) ? "no picture or sound in it: it is text"
                                    : "FFmpeg cannot read it: " + reason.text(status);
    }
    deadline.renew();
    std::string why;
    status = avformat_find_stream_info(context, nullptr);
    if (status < 0) {
        why = "FFmpeg cannot read it: " + reason.text(status);
    } else {
        bool seen = false;
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVMediaType type = context->streams[i]->codecpar->codec_type;
            seen = seen || type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO;
        }
        if (!seen || text_art(context->iformat))
            why = "no picture or sound in it";
    }
    avformat_close_input(&context);
    return why;
}

} // namespace vell
