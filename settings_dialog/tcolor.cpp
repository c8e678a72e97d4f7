/*
 * Converts between TColor values and Qt colours and keeps the list of named colours the colour
 * boxes offer. An ordinary TColor carries red, green and blue in its three low bytes and converts
 * directly. A system colour carries 0xFF in its high byte and an index in its low byte, and
 * TColorToQColor resolves it against the application palette at the time of the call.
 * ContrastRatio and ReadableOn work on the resulting QColor values; ReadableOn adjusts a colour
 * until it reaches a wanted contrast on a background.
 */
#include "settings_dialog/tcolor.h"

#include <QApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace vexto {

namespace {

// Builds a system colour: 0xFF in the high byte makes the value negative, which IsSystemColour
// tests, and the index goes in the low byte, so System(13) is 0xFF00000D.
constexpr TColor System(int index) {
  return static_cast<TColor>(0xFF000000u | unsigned(index));
}

}  // namespace

const std::vector<NamedColour>& NamedColours() {
  // Built once, on the first call, and returned by reference, so the reference stays valid for the
  // rest of the program. Values are in 0x00BBGGRR order, so 0x0000FF is listed as Red.
  static const std::vector<NamedColour> colours = {
      // Standard colours.
      {0x000000, "Black"},
      {0x000080, "Maroon"},
      {0x008000, "Green"},
      {0x008080, "Olive"},
      {0x800000, "Navy"},
      {0x800080, "Purple"},
      {0x808000, "Teal"},
      {0x808080, "Gray"},
      {0xC0C0C0, "Silver"},
      {0x0000FF, "Red"},
      {0x00FF00, "Lime"},
      {0x00FFFF, "Yellow"},
      {0xFF0000, "Blue"},
      {0xFF00FF, "Fuchsia"},
      {0xFFFF00, "Aqua"},
      {0xFFFFFF, "White"},
      // Extended colours.
      {0xC0DCC0, "Money Green"},
      {0xF0CAA6, "Sky Blue"},
      {0xF0FBFF, "Cream"},
      {0xA4A0A0, "Med Gray"},
      // System colours.
      {System(0), "Scroll Bar"},
      {System(1), "Background"},
      {System(2), "Active Caption"},
      {System(3), "Inactive Caption"},
      {System(4), "Menu"},
      {System(5), "Window"},
      {System(6), "Window Frame"},
      {System(7), "Menu Text"},
      {System(8), "Window Text"},
      {System(9), "Caption Text"},
      {System(10), "Active Border"},
      {System(11), "Inactive Border"},
      {System(12), "App Work Space"},
      {System(13), "Highlight"},
      {System(14), "Highlight Text"},
      {System(15), "Btn Face"},
      {System(16), "Btn Shadow"},
      {System(17), "Gray Text"},
      {System(18), "Btn Text"},
      {System(19), "Inactive Caption Text"},
      {System(20), "Btn Highlight"},
      {System(21), "3D Dk Shadow"},
      {System(22), "3D Light"},
      {System(23), "Info Text"},
      {System(24), "Info Bk"},
      {System(26), "Hot Light"},
      {System(27), "Gradient Active Caption"},
      {System(28), "Gradient Inactive Caption"},
      {System(29), "Menu Highlight"},
      {System(30), "Menu Bar"},
  };
  return colours;
}

QColor TColorToQColor(TColor colour) {
  if (!IsSystemColour(colour)) {
    // Red sits in the low byte: 0x0000FF gives QColor(255, 0, 0) and 0xFF0000 gives QColor(0, 0,
    // 255).
    const auto v = static_cast<uint32_t>(colour);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
  }
  // The palette is read on each call, so a palette change shows in the next conversion of a system
  // colour.
  const QPalette palette = QApplication::palette();
  // Only the low byte picks the palette role: System(13) gives 13, which is Highlight. Any index
  // without a case falls to WindowText.
  switch (static_cast<uint32_t>(colour) & 0xFFu) {
    case 0:   // scroll bar
    case 15:  // button face
    case 4:   // menu
    case 30:  // menu bar
    case 11:  // inactive border
    case 10:  // active border
      return palette.color(QPalette::Button);
    case 1:   // desktop background
    case 12:  // application work space
      return palette.color(QPalette::Dark);
    case 2:   // active caption
    case 27:  // gradient active caption
    case 13:  // highlight
    case 29:  // menu highlight
      return palette.color(QPalette::Highlight);
    case 3:   // inactive caption
    case 28:  // gradient inactive caption
      return palette.color(QPalette::Inactive, QPalette::Highlight);
    case 5:  // window
      return palette.color(QPalette::Base);
    case 6:   // window frame
    case 21:  // 3D dark shadow
      return palette.color(QPalette::Shadow);
    case 7:  // menu text
    case 8:  // window text
      return palette.color(QPalette::Text);
    case 9:   // caption text
    case 14:  // highlight text
      return palette.color(QPalette::HighlightedText);
    case 16:  // button shadow
      return palette.color(QPalette::Mid);
    case 17:  // grey text
    case 19:  // inactive caption text
      return palette.color(QPalette::Disabled, QPalette::Text);
    case 18:  // button text
      return palette.color(QPalette::ButtonText);
    case 20:  // button highlight
      return palette.color(QPalette::Light);
    case 22:  // 3D light
      return palette.color(QPalette::Midlight);
    case 23:  // tooltip text
      return palette.color(QPalette::ToolTipText);
    case 24:  // tooltip background
      return palette.color(QPalette::ToolTipBase);
    case 26:  // hot-tracked item
      return palette.color(QPalette::Link);
    default:
      return palette.color(QPalette::WindowText);
  }
}

namespace {

double RelativeLuminance(const QColor& c) {
  const auto linear = [](int channel) {
    const double v = channel / 255.0;
    // Turns an sRGB channel into linear light: 128 gives v ≈ 0.502, which gives about 0.216;
    // channels up to 0.03928 use the straight division instead.
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  // The weights add up to 1, so white gives 1 and black gives 0.
  return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  // Putting the larger luminance on top keeps the ratio at 1 or more in either argument order.
  // White on black gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& colour, const QColor& background, double minimum) {
  if (ContrastRatio(colour, background) >= minimum) return colour;
  const QColor white(255, 255, 255);
  const QColor black(0, 0, 0);
  // White is chosen on a tie.
  const QColor far =
      ContrastRatio(white, background) >= ContrastRatio(black, background) ? white : black;
  // Integer division truncates: mixing 200 toward 255 at step 4 gives 200 + 55 * 4 / 20 = 211.
  const auto mix = [](int from, int to, int step) { return from + (to - from) * step / 20; };
  // Steps 1 to 19 cover 5 % to 95 %, and the first mix that reaches minimum is returned, so the
  // colour moves no further than one of these steps needs.
  for (int step = 1; step < 20; ++step) {
    const QColor mixed(mix(colour.red(), far.red(), step), mix(colour.green(), far.green(), step),
                       mix(colour.blue(), far.blue(), step));
    if (ContrastRatio(mixed, background) >= minimum) return mixed;
  }
  // When no step reaches minimum, the pure extreme comes back, even if it still falls short of
  // minimum.
  return far;
}

TColor QColorToTColor(const QColor& colour) {
  // The inverse of the RGB branch of TColorToQColor. Alpha is dropped and the high byte stays
  // zero, so the result is never a system colour.
  return static_cast<TColor>(uint32_t(colour.red()) | (uint32_t(colour.green()) << 8) |
                             (uint32_t(colour.blue()) << 16));
}

}  // namespace vexto
