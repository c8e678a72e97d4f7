#include <memory>
#include <mutex>

#include "engine/media/core/thread_guard.h"

namespace vexto::media {
namespace {

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const EngineLogHook>& Hook() {
  static std::shared_ptr<const EngineLogHook> hook;
  return hook;
}

}  // namespace

void SetEngineLogHook(EngineLogHook hook) {
  auto next = hook ? std::make_shared<const EngineLogHook>(std::move(hook)) : nullptr;
  std::lock_guard lock(HookMutex());
  Hook() = std::move(next);
}

void EngineLog(const std::string& line) {
  std::shared_ptr<const EngineLogHook> hook;
  {
    std::lock_guard lock(HookMutex());
    hook = Hook();
  }
  if (!hook) return;
  try {
    (*hook)(line);
  } catch (...) {
    // A log that cannot be written must not stop the thread that reports.
  }
}

}  // namespace vexto::media
