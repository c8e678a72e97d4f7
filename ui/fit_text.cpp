/*
 * Lays the text out with QTextLayout at the box's width and collects each laid line as a trimmed
 * piece of the text. Once only one line of room is left, that line takes all the remaining text,
 * elided on the right. The lines are then joined with newlines.
 */
#include "ui/fit_text.h"

#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>

namespace vexto {

QString FitTextToBox(const QString& text, const QFont& font, QSize box) {
  const QFontMetrics metrics(font);
  // There is room for at least one line even when the box is shorter than one line. A 50-pixel box
  // at 16-pixel spacing gives 3 lines.
  const int max_lines = std::max(1, box.height() / std::max(1, metrics.lineSpacing()));
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(box.width());
    if (lines.size() == max_lines - 1) {
      // The last line there is room for takes the rest, elided if it is longer.
      const QString rest = text.mid(line.textStart());
      lines.push_back(metrics.elidedText(rest, Qt::ElideRight, box.width()));
      break;
    }
    lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines.join(QLatin1Char('\n'));
}

}  // namespace vexto
