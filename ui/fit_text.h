// Text that must fit a fixed box of the window (the streaming bar's status line): wrapped at
// word boundaries to the box's width, and, when the lines do not all fit its height, the last
// line that fits ends in "…". The window shows the whole text in the widget's tooltip.
//
// GUI thread (font metrics need the application's fonts).
#pragma once

#include <QFont>
#include <QSize>
#include <QString>

namespace vexto {

// The text as it fits `box` in `font`: its lines joined with "\n" (broken at spaces, which go,
// or inside a word longer than the box), the last one elided when the text is longer than the
// box holds.
QString FitTextToBox(const QString& text, const QFont& font, QSize box);

}  // namespace vexto
