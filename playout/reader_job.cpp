#include "playout/reader_job.h"

#include <exception>

namespace vexto {

ReaderJobResult RunReaderJob(const ReaderJob& job) {
  ReaderJobResult r;
  r.ticket = job.ticket;
  r.kind = job.kind;
  if (!job.reader) {
    r.failure = "sem leitor de mídia";
    return r;
  }
  try {
    job.reader->CloseMediaFile();
    if (job.kind == ReaderJob::Kind::kClose) {
      r.ok = true;
      return r;
    }
    job.reader->OpenMediaFile(job.path, 0);
    if (job.kind == ReaderJob::Kind::kMeasure) {
      job.reader->QueryMediaDuration(r.duration_s);
      r.ok = true;
      return r;
    }
    r.failure = job.reader->QueryOpenFailure();
    if (!r.failure.empty()) return r;
    // The first pull waits for the decoder (the reader gives up after 2 s); a busy machine may
    // need longer for a large picture, so the read budget is two such waits.
    media::M_AV_PROPS props{};
    for (int attempt = 0; attempt < kFirstFramePulls && !r.frame; ++attempt) {
      job.reader->PullFrame(props, job.position, -1, -1, r.frame, "");
    }
    if (!r.frame || r.frame->Video() == nullptr) {
      r.frame.reset();
      r.failure = "nenhuma imagem pôde ser lida";
      return r;
    }
    job.reader->QueryMediaDuration(r.duration_s);
    r.warning = job.reader->QueryOpenWarning();
    r.ok = true;
  } catch (const std::exception& e) {
    r.failure = e.what();
    r.frame.reset();
  } catch (...) {
    r.failure = "erro desconhecido";
    r.frame.reset();
  }
  return r;
}

}  // namespace vexto
