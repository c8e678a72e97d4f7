#include "engine/gui_inbox/gui_inbox.h"

#include <QCoreApplication>
#include <QThread>

namespace vexto {

GuiInbox::GuiInbox() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr && thread() != app->thread()) moveToThread(app->thread());
}

void GuiInbox::Post(std::function<void()> work) {
  Enqueue(nullptr, std::move(work));
}

void GuiInbox::PostCoalesced(const void* key, std::function<void()> work) {
  Enqueue(key, std::move(work));
}

size_t GuiInbox::Waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void GuiInbox::Enqueue(const void* key, std::function<void()> work) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (key != nullptr) {
      for (Entry& e : queue_) {
        if (e.key == key) {
          e.work = std::move(work);  // the waiting wake-up now carries the newest work
          return;
        }
      }
    }
    if (queue_.size() >= kCapacity) overflows_.fetch_add(1);
    queue_.push_back(Entry{key, std::move(work)});
    wake = !wake_pending_;
    wake_pending_ = true;
  }
  if (wake) QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

void GuiInbox::Drain() {
  // One item per wake-up: if the item opens a nested event loop (a message box), the items
  // behind it still run there, and still in order.
  std::function<void()> work;
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
      wake_pending_ = false;
      return;
    }
    work = std::move(queue_.front().work);
    queue_.pop_front();
    more = !queue_.empty();
    wake_pending_ = more;
  }
  if (more) QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
  work();
}

}  // namespace vexto
