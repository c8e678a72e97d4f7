/*
 * Opens a video and an audio encoder for one output stream and turns program frames into encoded
 * packets handed to a sink. Encode fits each frame's picture into the fixed-size YUV420P output
 * picture (scaled keeping its aspect, letterboxed in black) and sends it with pts equal to the
 * frame's index. It then appends the frame's audio to an interleaved stereo S16 buffer and encodes
 * every full encoder block in it. Audio for indices that never arrived is filled with silence, so
 * sound stays aligned to frame numbers. Open runs before Encode; Flush runs last, padding the
 * audio to the total frame count, encoding the short last block and draining both encoders.
 */
#include "engine/media/writer/stream_encoders.h"

#include <algorithm>
#include <cstring>

#include "engine/media/core/engine_error.h"
#include "engine/media/core/media_types.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace vexto::media {
namespace {

// Throws EngineError with an operator-facing message when the encoder name is unknown or no
// context can be allocated, so it never returns null.
AVCodecContextPtr NewContext(const std::string& name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  if (codec == nullptr) throw EngineError("codificador '" + name + "' não existe");
  AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) throw EngineError("sem memória para o codificador '" + name + "'");
  return ctx;
}

// Sets the options on the context and opens it; names the option the encoder refused.
void OpenWithOptions(AVCodecContext* ctx, const PropertyList& options, const char* kind) {
  AVDictionaryOwner dict;
  for (const auto& [key, value] : options) {
    // Bitrate options go straight onto the context, so a refused value is reported by name; every
    // other option goes in the dictionary avcodec_open2 consumes.
    if (key == "b" || key == "maxrate" || key == "bufsize") {
      if (av_opt_set(ctx, key.c_str(), value.c_str(), 0) < 0) {
        // "b" is reported as "bitrate"; maxrate and bufsize by their own names.
        throw EngineError(std::string("o codificador de ") + kind + " recusou o " +
                          (key == "b" ? "bitrate" : key) + " '" + value + "'");
      }
    } else {
      dict.Set(key, value);
    }
  }
  const int ret = avcodec_open2(ctx, ctx->codec, dict.Address());
  if (ret < 0) {
    throw EngineError(std::string("o codificador de ") + kind + " '" + ctx->codec->name +
                      "' recusou a configuração (" + AvErrorText(ret) + ")");
  }
  // avcodec_open2 takes the entries it used out of the dictionary, so any entry still there is an
  // option the encoder does not know; an empty key with AV_DICT_IGNORE_SUFFIX matches the first
  // one left.
  if (const AVDictionaryEntry* left = av_dict_get(dict.Get(), "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
    throw EngineError(std::string("o codificador de ") + kind + " '" + ctx->codec->name +
                      "' não conhece a opção '" + left->key + "'");
  }
}

void FillBlack(AVFrame* f) {
  // Black in limited-range YUV420P: luma 16 and both chroma planes 128 at half width and height,
  // written row by row because linesize can exceed the width.
  for (int y = 0; y < f->height; ++y) std::memset(f->data[0] + y * f->linesize[0], 16, f->width);
  for (int p = 1; p <= 2; ++p) {
    for (int y = 0; y < f->height / 2; ++y) {
      std::memset(f->data[p] + y * f->linesize[p], 128, f->width / 2);
    }
  }
}

}  // namespace

void StreamEncoders::Open(const StreamConfig& config, bool global_header) {
  video_ = NewContext(config.video_codec);
  video_->width = config.width;
  video_->height = config.height;
  video_->pix_fmt = AV_PIX_FMT_YUV420P;
  // The time base is the inverse of the program frame rate, so a frame's index serves directly as
  // its pts.
  video_->time_base = {kProgramRateDen, kProgramRateNum};
  video_->framerate = {kProgramRateNum, kProgramRateDen};
  video_->sample_aspect_ratio = {1, 1};
  // Asked for when the container wants the codec headers in extradata rather than in the stream.
  if (global_header) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  OpenWithOptions(video_.get(), config.video_options, "vídeo");

  audio_ = NewContext(config.audio_codec);
  const AVCodec* acodec = audio_->codec;
  // An encoder that lists its sample rates must list kAudioSampleRate; a null list leaves the rate
  // unchecked.
  if (acodec->supported_samplerates != nullptr) {
    bool ok = false;
    for (const int* r = acodec->supported_samplerates; *r != 0; ++r)
      ok = ok || *r == kAudioSampleRate;
    if (!ok)
      throw EngineError(std::string("o codificador de áudio '") + acodec->name +
                        "' não aceita 48 kHz");
  }
  audio_->sample_rate = kAudioSampleRate;
  // The encoder's first listed format, or S16 when it lists none; the converter set up below
  // produces it.
  audio_->sample_fmt = acodec->sample_fmts != nullptr ? acodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  av_channel_layout_copy(&audio_->ch_layout, &stereo);
  audio_->time_base = {1, kAudioSampleRate};
  if (global_header) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  OpenWithOptions(audio_.get(), config.audio_options, "áudio");
  // A frame_size of 0 means the encoder takes any number of samples per frame; 1024 is then the
  // block size.
  audio_block_ = audio_->frame_size > 0 ? audio_->frame_size : 1024;

  SwrContext* swr = nullptr;
  // Input and output share the rate, so the converter only changes sample format and layout from
  // interleaved stereo S16.
  if (swr_alloc_set_opts2(&swr, &audio_->ch_layout, audio_->sample_fmt, kAudioSampleRate, &stereo,
                          AV_SAMPLE_FMT_S16, kAudioSampleRate, 0, nullptr) < 0) {
    throw EngineError("sem memória para o conversor de áudio");
  }
  swr_.reset(swr);
  if (swr_init(swr) < 0) throw EngineError("conversor de áudio recusou o formato do codificador");

  // One output picture, reused for every frame; Encode makes it writable before each fit, since
  // the encoder may still hold the previous one.
  picture_ = MakeAVFrame();
  if (!picture_) throw EngineError("sem memória para a imagem de saída");
  picture_->format = AV_PIX_FMT_YUV420P;
  picture_->width = config.width;
  picture_->height = config.height;
  if (av_frame_get_buffer(picture_.get(), 0) < 0) {
    throw EngineError("sem memória para a imagem de saída");
  }
}

void StreamEncoders::FitPicture(const AVFrame* src, AVFrame* dst) {
  // A missing or empty source gives a black picture.
  if (src == nullptr || src->width <= 0 || src->height <= 0) {
    FillBlack(dst);
    return;
  }
  const AVRational sar = src->sample_aspect_ratio;
  // The fit and the scaler are rebuilt only when the source's size, format or sample aspect
  // changes, so steady input reuses them.
  if (src->width != fit_src_w_ || src->height != fit_src_h_ || src->format != fit_src_fmt_ ||
      av_cmp_q(sar, fit_src_sar_) != 0) {
    fit_src_w_ = src->width;
    fit_src_h_ = src->height;
    fit_src_fmt_ = src->format;
    fit_src_sar_ = sar;
    // Example: 720x576 with SAR 16:15 gives an aspect of 1.333; into 1920x1080, 1920/1.333 = 1440
    // rows exceeds 1080, so h = 1080 and w = 1440, placed at x = 240, y = 0.
    const double pixel_aspect = (sar.num > 0 && sar.den > 0) ? av_q2d(sar) : 1.0;
    const double aspect = src->width * pixel_aspect / src->height;
    const int W = dst->width;
    const int H = dst->height;
    int w = W;
    int h = static_cast<int>(W / aspect + 0.5);
    if (h > H) {
      h = H;
      w = static_cast<int>(H * aspect + 0.5);
    }
    // Sizes and offsets are kept even because the chroma planes are half size and the offsets are
    // halved below; the clamp keeps at least 2 pixels each way.
    fit_w_ = std::clamp(w & ~1, 2, W);
    fit_h_ = std::clamp(h & ~1, 2, H);
    fit_x_ = ((W - fit_w_) / 2) & ~1;
    fit_y_ = ((H - fit_h_) / 2) & ~1;
    sws_.reset(sws_getContext(src->width, src->height, static_cast<AVPixelFormat>(src->format),
                              fit_w_, fit_h_, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                              nullptr));
  }
  // With no scaler (sws_getContext gave null for this source) the picture is black.
  if (!sws_) {
    FillBlack(dst);
    return;
  }
  // The bars around a letterboxed picture are painted black first; a fit filling the whole output
  // needs no clearing.
  if (fit_w_ != dst->width || fit_h_ != dst->height) FillBlack(dst);
  // Each plane's start is moved to the fit's top-left corner, chroma by half the offsets;
  // dst->linesize is kept so rows step over the whole output picture.
  uint8_t* planes[4] = {dst->data[0] + fit_y_ * dst->linesize[0] + fit_x_,
                        dst->data[1] + (fit_y_ / 2) * dst->linesize[1] + fit_x_ / 2,
                        dst->data[2] + (fit_y_ / 2) * dst->linesize[2] + fit_x_ / 2, nullptr};
  sws_scale(sws_.get(), src->data, src->linesize, 0, src->height, planes, dst->linesize);
}

void StreamEncoders::AppendSound(const IMFFrame* frame, int64_t index) {
  // Silence for frames that never reached the encoder.
  if (index > sound_frames_) {
    // Each frame's share is a difference of SamplesBefore at its bounds, so the shares of any run
    // of frames add up exactly, with no rounding drift; here the silence covers indices
    // sound_frames_ to index - 1.
    const int64_t missing = SamplesBefore(index) - SamplesBefore(sound_frames_);
    sound_.insert(sound_.end(), static_cast<size_t>(missing * kAudioChannels), 0);
    sound_frames_ = index;
  }
  const int64_t share = SamplesBefore(index + 1) - SamplesBefore(index);
  const size_t want = static_cast<size_t>(share * kAudioChannels);
  const size_t start = sound_.size();
  sound_.resize(start + want, 0);
  if (frame != nullptr) {
    // Audio shorter than the share stays padded with the zeros resize wrote, longer audio is cut;
    // a null frame leaves a share of silence.
    const size_t have = std::min(want, frame->Audio().size());
    std::copy_n(frame->Audio().begin(), have, sound_.begin() + static_cast<ptrdiff_t>(start));
  }
  sound_frames_ = index + 1;
}

void StreamEncoders::EncodeSoundBlocks(const PacketSink& sink, bool final_block) {
  size_t offset = 0;
  const size_t block = static_cast<size_t>(audio_block_) * kAudioChannels;
  // Takes whole encoder blocks from the front of sound_; with final_block also the shorter
  // remainder.
  while (sound_.size() - offset >= block || (final_block && sound_.size() > offset)) {
    const size_t take = std::min(block, sound_.size() - offset);
    const int samples = static_cast<int>(take / kAudioChannels);
    const bool small_ok = (audio_->codec->capabilities &
                           (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    // A short block goes as it is only when the encoder accepts a small last frame or a variable
    // frame size; otherwise it is padded with silence: with blocks of 1024 and 300 samples left,
    // 724 zero samples follow.
    const int nb = (samples < audio_block_ && !small_ok) ? audio_block_ : samples;
    AVFramePtr f = MakeAVFrame();
    f->nb_samples = nb;
    f->format = audio_->sample_fmt;
    f->sample_rate = kAudioSampleRate;
    av_channel_layout_copy(&f->ch_layout, &audio_->ch_layout);
    if (av_frame_get_buffer(f.get(), 0) < 0) throw EngineError("sem memória para o áudio");
    std::vector<int16_t> padded;
    const int16_t* src = sound_.data() + offset;
    if (nb > samples) {
      padded.assign(static_cast<size_t>(nb) * kAudioChannels, 0);
      std::copy_n(src, take, padded.begin());
      src = padded.data();
    }
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(src)};
    if (swr_convert(swr_.get(), f->data, nb, in, nb) < 0) {
      throw EngineError("o conversor de áudio falhou");
    }
    // Audio pts counts samples, matching the 1/kAudioSampleRate time base.
    f->pts = audio_pts_;
    audio_pts_ += nb;
    Send(audio_.get(), f.get(), kAudioStream, sink);
    offset += take;
  }
  // Erased once after the loop, leaving the incomplete tail for the next call.
  sound_.erase(sound_.begin(), sound_.begin() + static_cast<ptrdiff_t>(offset));
}

void StreamEncoders::Send(AVCodecContext* ctx, const AVFrame* frame, int stream,
                          const PacketSink& sink) {
  const int ret = avcodec_send_frame(ctx, frame);
  // avcodec_send_frame answers AVERROR_EOF once the encoder has been flushed; that is not taken as
  // a failure.
  if (ret < 0 && ret != AVERROR_EOF) {
    throw EngineError(std::string("o codificador '") + ctx->codec->name + "' falhou (" +
                      AvErrorText(ret) + ")");
  }
  Drain(ctx, stream, sink);
}

void StreamEncoders::Drain(AVCodecContext* ctx, int stream, const PacketSink& sink) {
  while (true) {
    AVPacketPtr pkt = MakeAVPacket();
    const int ret = avcodec_receive_packet(ctx, pkt.get());
    // EAGAIN means the encoder wants more input, EOF that it is fully drained after a flush; both
    // end the loop.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
    if (ret < 0) {
      throw EngineError(std::string("o codificador '") + ctx->codec->name + "' falhou (" +
                        AvErrorText(ret) + ")");
    }
    // Packets reach the sink in the encoder's time base, tagged with the output stream.
    pkt->stream_index = stream;
    sink(std::move(pkt));
  }
}

void StreamEncoders::Encode(const IMFFrame* frame, int64_t index, const PacketSink& sink,
                            bool key_frame) {
  // Done first, so the picture can be changed even while the encoder still holds the previous
  // frame.
  if (av_frame_make_writable(picture_.get()) < 0) throw EngineError("sem memória para a imagem");
  // A frame repeating the picture fitted last (a pause, a decoder behind, a 25 fps source) finds
  // it fitted already: the output picture keeps its content (make_writable copies it).
  const AVFrame* source = frame != nullptr ? frame->Video() : nullptr;
  // Same buffer and shape as the source fitted last, kept in fitted_source_ below.
  const bool fitted_already =
      source != nullptr && fitted_source_ && source->data[0] == fitted_source_->data[0] &&
      source->width == fitted_source_->width && source->height == fitted_source_->height &&
      source->format == fitted_source_->format;
  if (!fitted_already) {
    FitPicture(source, picture_.get());
    fitted_source_ = source != nullptr ? RefAVFrame(source) : nullptr;
  }
  picture_->pts = index;
  // AV_PICTURE_TYPE_I asks the encoder for a key frame; AV_PICTURE_TYPE_NONE leaves the choice to
  // it.
  picture_->pict_type = key_frame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  Send(video_.get(), picture_.get(), kVideoStream, sink);
  // Each index's sound is buffered after its picture is sent, and only full blocks are encoded
  // until Flush.
  AppendSound(frame, index);
  EncodeSoundBlocks(sink, false);
}

void StreamEncoders::Flush(int64_t total_frames, const PacketSink& sink) {
  // Pads the sound to the end of the last frame, so the audio lasts as long as the video.
  if (total_frames > sound_frames_) {
    const int64_t missing = SamplesBefore(total_frames) - SamplesBefore(sound_frames_);
    sound_.insert(sound_.end(), static_cast<size_t>(missing * kAudioChannels), 0);
    sound_frames_ = total_frames;
  }
  EncodeSoundBlocks(sink, true);
  // A null frame puts each encoder into draining, and Send then passes on every packet left, video
  // before audio.
  Send(video_.get(), nullptr, kVideoStream, sink);
  Send(audio_.get(), nullptr, kAudioStream, sink);
}

}  // namespace vexto::media
