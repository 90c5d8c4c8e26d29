// The FFmpeg functions the film path calls, reached through the libraries loaded at its first use rather
// than linked: the FFmpeg libraries and the hundred-odd libraries they pull in cost every start of the
// command about 20 ms of CPU (mapping, relocation, their constructors), which a render of a sound file,
// the usual case, never needs. Compiled against the headers, loaded by the sonames those headers name.
#ifndef ORLA_CLI_FFMPEG_H
#define ORLA_CLI_FFMPEG_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <string>

namespace orla_cli {

// Every function called, by the library that holds it.
#define ORLA_FFMPEG_FUNCTIONS(X) \
  X(avutil, av_audio_fifo_alloc) \
  X(avutil, av_audio_fifo_free) \
  X(avutil, av_audio_fifo_read) \
  X(avutil, av_audio_fifo_size) \
  X(avutil, av_audio_fifo_write) \
  X(avutil, av_calloc) \
  X(avutil, av_channel_layout_channel_from_index) \
  X(avutil, av_channel_layout_copy) \
  X(avutil, av_channel_layout_default) \
  X(avutil, av_channel_layout_describe) \
  X(avutil, av_channel_layout_from_mask) \
  X(avutil, av_channel_layout_uninit) \
  X(avutil, av_dict_copy) \
  X(avutil, av_dict_get) \
  X(avutil, av_dict_set) \
  X(avutil, av_frame_alloc) \
  X(avutil, av_frame_free) \
  X(avutil, av_frame_get_buffer) \
  X(avutil, av_frame_unref) \
  X(avutil, av_free) \
  X(avutil, av_freep) \
  X(avutil, av_get_media_type_string) \
  X(avutil, av_log_format_line2) \
  X(avutil, av_log_set_callback) \
  X(avutil, av_malloc) \
  X(avutil, av_mallocz) \
  X(avutil, av_rescale) \
  X(avutil, av_rescale_q) \
  X(avutil, av_strerror) \
  X(avutil, avutil_version) \
  X(swresample, swr_alloc_set_opts2) \
  X(swresample, swr_convert) \
  X(swresample, swr_free) \
  X(swresample, swr_get_out_samples) \
  X(swresample, swr_init) \
  X(swresample, swresample_version) \
  X(avcodec, av_packet_alloc) \
  X(avcodec, av_packet_free) \
  X(avcodec, av_packet_rescale_ts) \
  X(avcodec, av_packet_unref) \
  X(avcodec, avcodec_alloc_context3) \
  X(avcodec, avcodec_find_decoder) \
  X(avcodec, avcodec_find_encoder) \
  X(avcodec, avcodec_find_encoder_by_name) \
  X(avcodec, avcodec_free_context) \
  X(avcodec, avcodec_get_name) \
  X(avcodec, avcodec_open2) \
  X(avcodec, avcodec_parameters_copy) \
  X(avcodec, avcodec_parameters_from_context) \
  X(avcodec, avcodec_parameters_to_context) \
  X(avcodec, avcodec_receive_frame) \
  X(avcodec, avcodec_receive_packet) \
  X(avcodec, avcodec_send_frame) \
  X(avcodec, avcodec_send_packet) \
  X(avcodec, avcodec_version) \
  X(avformat, av_guess_format) \
  X(avformat, av_interleaved_write_frame) \
  X(avformat, av_read_frame) \
  X(avformat, av_stream_new_side_data) \
  X(avformat, av_write_trailer) \
  X(avformat, avformat_alloc_context) \
  X(avformat, avformat_alloc_output_context2) \
  X(avformat, avformat_close_input) \
  X(avformat, avformat_find_stream_info) \
  X(avformat, avformat_free_context) \
  X(avformat, avformat_new_stream) \
  X(avformat, avformat_open_input) \
  X(avformat, avformat_query_codec) \
  X(avformat, avformat_version) \
  X(avformat, avformat_write_header) \
  X(avformat, avio_alloc_context) \
  X(avformat, avio_context_free) \
  X(avformat, avio_flush)

/// The functions, as pointers of their declared types.
struct FfmpegFunctions {
#define ORLA_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
  ORLA_FFMPEG_FUNCTIONS(ORLA_FFMPEG_POINTER)
#undef ORLA_FFMPEG_POINTER
};

/// The functions, the libraries loaded on the first call (from any thread). Throws Failure when a
/// library or a function cannot be found, naming it.
const FfmpegFunctions& ffmpeg();
/// True when the libraries load; else false, with why set (may be null) to what failed.
bool ffmpegLoads(std::string* why = nullptr);

}  // namespace orla_cli

#endif
