// The streaming bar's status line fitted to its box: short texts as they are, long ones on as
// many lines as the box holds, the last ending in "…", no line wider than the box.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QStringList>

#include "ui/fit_text.h"

namespace vexto {
namespace {

QFont StatusFont() {
  QFont font("Tahoma");
  font.setPixelSize(10);
  return font;
}

TEST(FitTextToBox, ShortTextsStayLongOnesEndInAnEllipsisWithinTheBox) {
  const QSize box(122, 36);
  const QFontMetrics metrics(StatusFont());
  const int max_lines = box.height() / metrics.lineSpacing();
  ASSERT_GE(max_lines, 2);
  struct Case {
    const char* what;
    QString text;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"one destination", QString::fromUtf8("No ar — 4,0 Mb/s"), true},
      {"empty", QString(), true},
      {"two destinations", QString::fromUtf8("YouTube: no ar · Backup: conectando"), true},
      {"three destinations and the recording",
       QString::fromUtf8("YouTube: no ar · Backup: tentando de novo em 8 s · Twitch: falha: "
                         "conexão recusada pelo servidor · gravando"),
       false},
      {"one word longer than the box", QString(100, QLatin1Char('x')), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString shown = FitTextToBox(c.text, StatusFont(), box);
    const QStringList lines = shown.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
      EXPECT_LE(metrics.horizontalAdvance(line), box.width()) << line.toStdString();
    }
    if (c.fits) {
      EXPECT_EQ(lines.join(QLatin1Char(' ')), c.text);
      continue;
    }
    EXPECT_LE(lines.size(), max_lines);
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << shown.toStdString();
    // What shows is the text's beginning.
    QString joined = lines.join(QString());
    joined.chop(1);
    joined.remove(QLatin1Char(' '));
    EXPECT_TRUE(QString(c.text).remove(QLatin1Char(' ')).startsWith(joined)) << shown.toStdString();
  }
}

}  // namespace
}  // namespace vexto
