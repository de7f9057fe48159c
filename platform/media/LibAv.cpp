/*
 * Loads three FFmpeg libraries at run time and hands out a table of their functions. The first
 * request opens them in dependency order and looks up each function by name; the outcome, good or
 * bad, is kept in one static record that later requests read. OpenLibAv reports whether that
 * record is usable, and must have succeeded before the table from LibAv is called through.
 */
#include "platform/media/LibAv.h"

#include <dlfcn.h>

namespace vistrel {

namespace {

// Why stays empty unless a step failed; Functions may be partly filled when Ok is false.
struct TOpened {
    TLibAv Functions;
    bool Ok = false;
    std::string Why;
};

// F is deduced from the table's field, so the untyped address takes the signature FFmpeg's own
// header declares. why is written only on failure.
template <typename F>
bool Find(void* library, const char* name, F& function, std::string& why) {
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function) why = std::string("FFmpeg has no ") + name;
    return function != nullptr;
}

TOpened Open() {
    TOpened opened;
    const auto load = [&](const std::string& soname) -> void* {
        // RTLD_NOW makes unresolved symbols fail here, where they can be reported, and not at a
        // later call; RTLD_LOCAL keeps the library's symbols out of the lookup of others.
        void* library = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library && opened.Why.empty()) {
            const char* error = dlerror();
            opened.Why = "FFmpeg's " + soname + " cannot be opened" + (error ? std::string(": ") + error : "");
        }
        return library;
    };
    // The soname carries the major version of the headers compiled against, so with major 60 only
    // libavcodec.so.60 is accepted and struct layouts match. A failed load skips the rest, hence a
    // non-null format means all three are open. The handles are never closed, which keeps the
    // function pointers valid.
    void* util = load("libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR));
    void* codec = util ? load("libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR)) : nullptr;
    void* format = codec ? load("libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR)) : nullptr;
    if (!format) return opened;
    TLibAv& f = opened.Functions;
    std::string& why = opened.Why;
    // The chain stops at the first missing name, so why names that one and the later fields stay
    // null.
    opened.Ok = Find(util, "av_frame_alloc", f.av_frame_alloc, why) && Find(util, "av_frame_free", f.av_frame_free, why) &&
                Find(util, "av_frame_get_buffer", f.av_frame_get_buffer, why) &&
                Find(util, "av_frame_make_writable", f.av_frame_make_writable, why) &&
                Find(util, "av_free", f.av_free, why) && Find(util, "av_freep", f.av_freep, why) &&
                Find(util, "av_malloc", f.av_malloc, why) && Find(util, "av_strerror", f.av_strerror, why) &&
                Find(codec, "av_packet_alloc", f.av_packet_alloc, why) &&
                Find(codec, "av_packet_free", f.av_packet_free, why) &&
                Find(codec, "av_packet_rescale_ts", f.av_packet_rescale_ts, why) &&
                Find(codec, "av_packet_unref", f.av_packet_unref, why) &&
                Find(codec, "avcodec_alloc_context3", f.avcodec_alloc_context3, why) &&
                Find(codec, "avcodec_find_encoder_by_name", f.avcodec_find_encoder_by_name, why) &&
                Find(codec, "avcodec_free_context", f.avcodec_free_context, why) &&
                Find(codec, "avcodec_open2", f.avcodec_open2, why) &&
                Find(codec, "avcodec_parameters_from_context", f.avcodec_parameters_from_context, why) &&
                Find(codec, "avcodec_receive_packet", f.avcodec_receive_packet, why) &&
                Find(codec, "avcodec_send_frame", f.avcodec_send_frame, why) &&
                Find(format, "av_guess_format", f.av_guess_format, why) &&
                Find(format, "av_write_frame", f.av_write_frame, why) &&
                Find(format, "av_write_trailer", f.av_write_trailer, why) &&
                Find(format, "avformat_alloc_output_context2", f.avformat_alloc_output_context2, why) &&
                Find(format, "avformat_free_context", f.avformat_free_context, why) &&
                Find(format, "avformat_new_stream", f.avformat_new_stream, why) &&
                Find(format, "avformat_write_header", f.avformat_write_header, why) &&
                Find(format, "avio_alloc_context", f.avio_alloc_context, why) &&
                Find(format, "avio_context_free", f.avio_context_free, why) &&
                Find(format, "avio_flush", f.avio_flush, why);
    return opened;
}

// A function-local static is initialised once even when threads race here. A failure is kept too:
// there is no second attempt in the same run.
const TOpened& Opened() {
    static const TOpened opened = Open();
    return opened;
}

} // namespace

// *why is overwritten on success as well, with an empty string.
const TLibAv* OpenLibAv(std::string* why) {
    const TOpened& opened = Opened();
    if (why) *why = opened.Why;
    return opened.Ok ? &opened.Functions : nullptr;
}

const TLibAv& LibAv() { return Opened().Functions; }

} // namespace vistrel
