#include "settings_dialog/key_field.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>

namespace vexto {
namespace {

// A field's style sheet rule for the mask character is ignored once an application style sheet
// is in place and the field is polished later: a style of its own answers the hint instead.
class StarMaskStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

}  // namespace

void MaskKeyField(QLineEdit* field) {
  // One style serves every key field. The application owns it, so it outlives the fields (a
  // widget keeps no ownership of a style set on it, and its style-sheet wrapper still calls the
  // style while the widget is destroyed).
  static QPointer<StarMaskStyle> shared;
  if (shared.isNull()) {
    shared = new StarMaskStyle(QStyleFactory::create(QApplication::style()->name()));
    shared->setParent(QCoreApplication::instance());
  }
  field->setStyle(shared);
  field->setEchoMode(QLineEdit::Password);
}

}  // namespace vexto
