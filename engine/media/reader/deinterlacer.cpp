/*
 * Runs decoded pictures through a buffer, bwdif, buffersink filter graph that is built lazily from
 * the first picture's size, pixel format and sample aspect. Push rebuilds the graph whenever that
 * shape changes, flushing the picture the old graph holds first, and hands a picture on untouched
 * when the graph cannot be built or refuses it. Drain takes every ready picture from the sink and
 * converts its time stamp back to the stream's time base before calling the output. Flush sends
 * the end of the data and then drops the graph, and Reset drops it without draining, so either way
 * the next Push builds anew.
 */
#include "engine/media/reader/deinterlacer.h"

#include <string>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/pixdesc.h>
}

namespace vexto::media {

bool Deinterlacer::Wanted(const AVCodecParameters& par) {
  return par.codec_type == AVMEDIA_TYPE_VIDEO &&
         (par.field_order == AV_FIELD_TT || par.field_order == AV_FIELD_BB ||
          par.field_order == AV_FIELD_TB || par.field_order == AV_FIELD_BT);
}

bool Deinterlacer::Build(const AVFrame* frame) {
  // The shape is recorded before any check, so after a failed build graph_ stays empty and the
  // next picture tries to build again.
  graph_.reset();
  source_ = sink_ = nullptr;
  width_ = frame->width;
  height_ = frame->height;
  format_ = frame->format;
  sample_aspect_ = frame->sample_aspect_ratio;
  const char* pix_fmt = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
  if (pix_fmt == nullptr || frame->width <= 0 || frame->height <= 0) return false;

  AVFilterGraphPtr graph(avfilter_graph_alloc());
  if (!graph) return false;
  graph->nb_threads = threads_;
  // An unknown sample aspect (numerator 0) is given to the buffer source as square pixels, 1/1.
  const AVRational sar =
      frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{1, 1};
  const std::string args =
      "video_size=" + std::to_string(frame->width) + "x" + std::to_string(frame->height) +
      ":pix_fmt=" + pix_fmt + ":time_base=" + std::to_string(time_base_.num) + "/" +
      std::to_string(time_base_.den) + ":pixel_aspect=" + std::to_string(sar.num) + "/" +
      std::to_string(sar.den);
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  AVFilterContext* bwdif = nullptr;
  // On any failed step the local graph frees whatever was already created and graph_ stays empty.
  if (avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args.c_str(),
                                   nullptr, graph.get()) < 0 ||
      avfilter_graph_create_filter(&bwdif, avfilter_get_by_name("bwdif"), "deinterlace",
                                   "mode=send_frame:parity=auto:deint=interlaced", nullptr,
                                   graph.get()) < 0 ||
      avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                   nullptr, graph.get()) < 0 ||
      avfilter_link(source, 0, bwdif, 0) < 0 || avfilter_link(bwdif, 0, sink, 0) < 0 ||
      avfilter_graph_config(graph.get(), nullptr) < 0) {
    return false;
  }
  graph_ = std::move(graph);
  source_ = source;
  sink_ = sink;
  return true;
}

void Deinterlacer::Push(AVFrame* frame, const Output& out) {
  // A change in any of width, height, format or sample aspect counts as a new shape.
  const bool same_shape = graph_ && frame->width == width_ && frame->height == height_ &&
                          frame->format == format_ &&
                          av_cmp_q(frame->sample_aspect_ratio, sample_aspect_) == 0;
  if (!same_shape) {
    // A new picture shape (or the first picture): what the old graph holds comes out first.
    if (graph_) Flush(out);
    if (!Build(frame)) {
      out(frame);
      av_frame_unref(frame);
      return;
    }
  }
  // The buffer source reads pts, so the decoder's best estimate is copied there first; with
  // KEEP_REF the filter takes its own reference, and the caller's is dropped after.
  frame->pts = frame->best_effort_timestamp;
  if (av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
    out(frame);
    av_frame_unref(frame);
    return;
  }
  av_frame_unref(frame);
  Drain(out);
}

void Deinterlacer::Flush(const Output& out) {
  if (!graph_) return;
  if (av_buffersrc_add_frame_flags(source_, nullptr, 0) >= 0) Drain(out);
  graph_.reset();  // a graph at its end takes no more pictures: the next one builds anew
  source_ = sink_ = nullptr;
}

void Deinterlacer::Reset() {
  graph_.reset();
  source_ = sink_ = nullptr;
}

void Deinterlacer::Drain(const Output& out) {
  if (!out_) return;
  // bwdif counts time in half the input's units (it can also make one picture per field).
  const AVRational sink_base = av_buffersink_get_time_base(sink_);
  while (av_buffersink_get_frame(sink_, out_.get()) >= 0) {
    // For example, with an input time base of 1/25 and a sink base of 1/50, a sink pts of 10 comes
    // out as 5.
    if (out_->pts != AV_NOPTS_VALUE) out_->pts = av_rescale_q(out_->pts, sink_base, time_base_);
    out_->best_effort_timestamp = out_->pts;
    out(out_.get());
    av_frame_unref(out_.get());
  }
}

}  // namespace vexto::media
