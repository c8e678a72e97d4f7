// Keeping an index on its item through the playlist's edits. The playout runtime keeps the
// on-air index this way; the rules are pure so that tests and the model of the playout logic
// share them. An index of -1 (nothing) stays -1.
#pragma once

namespace vexto {

// An item inserted at `at` pushes every item from `at` on one place down.
inline int IndexAfterInsert(int index, int at) {
  return index >= 0 && at <= index ? index + 1 : index;
}

// The item at `at` is deleted: the items after it move up; the deleted item itself gives -1.
inline int IndexAfterRemove(int index, int at) {
  if (index < 0) return index;
  if (at == index) return -1;
  return at < index ? index - 1 : index;
}

// The item at s is moved to t (both valid; the items between shift by one): the index follows
// its item.
inline int IndexAfterMove(int index, int s, int t) {
  if (index < 0) return index;
  if (s == index) return t;
  if (s < index && t >= index) return index - 1;
  if (s > index && t <= index) return index + 1;
  return index;
}

}  // namespace vexto
