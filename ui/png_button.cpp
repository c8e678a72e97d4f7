/*
 * Draws an image push button from up to four pictures (normal, hover, pressed, and a disabled one
 * derived from the normal picture), with an optional caption beside, above or below it.
 * FButtonState (normal, down, disabled) and fMouseOverControl are the shared state: mouse and
 * enable events change them, Plan turns them into a picture and positions, and paintEvent draws
 * the chosen frame style, picture and caption from that plan. Mouse events are also forwarded as
 * signals, and OnClick fires only for a left press followed by a release inside the button.
 */
#include "ui/png_button.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace vexto {

TPNGButton::TPNGButton(QWidget* parent) : QWidget(parent) {
  // Default size 23 by 23; mouse tracking delivers hover moves with no button held.
  resize(23, 23);
  setMouseTracking(true);
  // An image button never takes the keyboard focus: a click leaves it where it was (on the
  // playlist grid, so Enter and Space keep cueing and playing).
  setFocusPolicy(Qt::NoFocus);
  // Drawn on the parent's surface: the parent's background shows through transparent pixels.
  setAttribute(Qt::WA_TranslucentBackground, false);
  setAutoFillBackground(false);
}

QImage TPNGButton::DeriveDisabledImage(const QImage& normal) {
  if (normal.isNull()) return QImage();
  QImage copy = normal.copy();
  const bool palette_based = copy.format() == QImage::Format_Indexed8 ||
                             copy.format() == QImage::Format_Mono ||
                             copy.format() == QImage::Format_MonoLSB;
  // Palette-based pictures come back as an unchanged copy; only the others are faded.
  if (palette_based) return copy;
  copy = copy.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < copy.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(copy.scanLine(y));
    for (int x = 0; x < copy.width(); ++x) {
      const QRgb p = line[x];
      // Alpha is cut to a third by integer division: 255 becomes 85, 100 becomes 33.
      line[x] = qRgba(qRed(p), qGreen(p), qBlue(p), qAlpha(p) / 3);
    }
  }
  return copy;
}

void TPNGButton::setImageNormal(const QImage& image) {
  fImageNormal = image.copy();
  // The disabled picture follows every new normal picture.
  fImageDisabled = DeriveDisabledImage(fImageNormal);
  update();
}

void TPNGButton::setImageOver(const QImage& image) {
  fImageOver = image.copy();
  update();
}

void TPNGButton::setImageDown(const QImage& image) {
  FImageDown = image.copy();
  update();
}

void TPNGButton::setButtonLayout(TPNGButtonLayout layout) {
  FButtonLayout = layout;
  update();
}

void TPNGButton::setButtonStyle(TPNGButtonStyle style) {
  fButtonStyle = style;
  update();
}

void TPNGButton::setButtonState(TPNGButtonState state) {
  FButtonState = state;
  update();
}

void TPNGButton::setCaption(const QString& caption) {
  FCaption = caption;
  update();
}

TPNGButton::PaintPlan TPNGButton::Plan() const {
  PaintPlan plan;
  const int W = width();
  const int H = height();
  // The pressed look needs both the down state and the pointer over the button, so dragging off a
  // held button shows it raised.
  plan.pressed = FButtonState == TPNGButtonState::pbsDown && fMouseOverControl;
  // Priority: pressed picture, then hover picture (enabled only), then disabled, then normal; a
  // missing picture falls through to the next.
  if (plan.pressed && !FImageDown.isNull()) {
    plan.image = &FImageDown;
  } else if (fMouseOverControl && !fImageOver.isNull() && isEnabled()) {
    plan.image = &fImageOver;
  } else if (FButtonState == TPNGButtonState::pbsDisabled && !fImageDisabled.isNull()) {
    plan.image = &fImageDisabled;
  } else {
    plan.image = &fImageNormal;
  }
  const int iw = plan.image->width();
  int ih = plan.image->height();
  int tw = 0;
  int th = 0;
  if (!FCaption.isEmpty()) {
    const QFontMetrics fm(font());
    tw = fm.horizontalAdvance(FCaption);
    th = fm.height();
    // Four pixels of gap are added under the picture when a caption exists.
    ih += 4;
  }
  // Pressed content shifts 2 pixels right and down.
  const int off = plan.pressed ? 2 : 0;
  int ix = (W - iw) / 2 + off;
  int iy = (H - ih) / 2;
  int cx = (W - tw) / 2 + off;
  int cy = (H - th) / 2;
  switch (FButtonLayout) {
    case TPNGButtonLayout::pbsImageAbove:
      // Example: 60 pixels high, picture 32 high, caption 16 high: ih is 36, iy is (60-36-16)/2 =
      // 4, and the caption starts at 40.
      iy = (H - ih - th) / 2;
      cy = iy + ih;
      break;
    case TPNGButtonLayout::pbsImageBellow:
      cy = (H - ih - th) / 2;
      iy = cy + th;
      break;
    case TPNGButtonLayout::pbsImageLeft:
      ix = (W - iw - tw) / 2;
      // Five pixels separate picture and caption; they are not counted in the centred width.
      cx = ix + iw + 5;
      break;
    case TPNGButtonLayout::pbsImageRight:
      cx = (W - iw - tw) / 2;
      ix = cx + tw + 5;
      break;
  }
  iy += off;
  cy += off;
  plan.image_pos = QPoint(ix, iy);
  plan.caption_pos = QPoint(cx, cy);
  return plan;
}

void TPNGButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setFont(font());
  const PaintPlan plan = Plan();
  QRect client = rect();

  switch (fButtonStyle) {
    case TPNGButtonStyle::pbsFlat:
      if (FButtonState != TPNGButtonState::pbsDisabled) {
        const QColor shadow = palette().color(QPalette::Dark);
        const QColor highlight = palette().color(QPalette::Light);
        bool framed = false;
        QColor top_left;
        QColor bottom_right;
        // Pressed gives a dark top-left and light bottom-right edge (sunken); hover, or held down
        // with the pointer off, gives the reverse (raised).
        if (plan.pressed) {
          top_left = shadow;
          bottom_right = highlight;
          framed = true;
        } else if (fMouseOverControl || FButtonState == TPNGButtonState::pbsDown) {
          top_left = highlight;
          bottom_right = shadow;
          framed = true;
        }
        if (framed) {
          const QRect r = client.adjusted(0, 0, -1, -1);
          painter.setPen(top_left);
          painter.drawLine(r.topLeft(), r.topRight());
          painter.drawLine(r.topLeft(), r.bottomLeft());
          painter.setPen(bottom_right);
          painter.drawLine(r.bottomLeft(), r.bottomRight());
          painter.drawLine(r.topRight(), r.bottomRight());
          // The caption's clip then leaves out the one-pixel frame.
          client = client.adjusted(1, 1, -1, -1);
        }
      }
      break;
    case TPNGButtonStyle::pbsDefault: {
      QStyleOptionButton option;
      option.initFrom(this);
      option.rect = client;
      // The focus cue is dropped; the button never takes focus.
      option.state &= ~QStyle::State_HasFocus;
      option.state |= plan.pressed ? QStyle::State_Sunken : QStyle::State_Raised;
      style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
      break;
    }
    case TPNGButtonStyle::pbsNoFrame:
      break;
  }

  if (!plan.image->isNull()) {
    painter.drawImage(plan.image_pos, *plan.image);  // source-over: blended by alpha
  }
  if (!FCaption.isEmpty()) {
    QColor colour = palette().color(QPalette::WindowText);
    if (FButtonState == TPNGButtonState::pbsDisabled) colour = GrayTextColor();
    painter.setPen(colour);
    // TextDontClip lets the text run past its rectangle, so this clip is the only limit on it.
    painter.setClipRect(client);
    const QFontMetrics fm(font());
    painter.drawText(QRect(plan.caption_pos, QSize(fm.horizontalAdvance(FCaption), fm.height())),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, FCaption);
  }
}

void TPNGButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    // Disabling rederives the disabled picture and sets the disabled state; enabling always
    // returns to normal, dropping any held press.
    if (!isEnabled()) {
      fImageDisabled = DeriveDisabledImage(fImageNormal);
      FButtonState = TPNGButtonState::pbsDisabled;
    } else {
      FButtonState = TPNGButtonState::pbsNormal;
    }
    update();
  }
  QWidget::changeEvent(event);
}

void TPNGButton::MouseEntered() {
  // Guarded by the flag, so enter and exit signals alternate and a disabled button stays silent.
  if (!isEnabled() || fMouseOverControl) return;
  emit OnMouseEnter();
  fMouseOverControl = true;
  update();
}

void TPNGButton::MouseLeft() {
  if (!isEnabled() || !fMouseOverControl) return;
  emit OnMouseExit();
  fMouseOverControl = false;
  update();
}

void TPNGButton::enterEvent(QEnterEvent* event) {
  MouseEntered();
  QWidget::enterEvent(event);
}

void TPNGButton::leaveEvent(QEvent* event) {
  MouseLeft();
  QWidget::leaveEvent(event);
}

void TPNGButton::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const bool inside = rect().contains(pos);
  // Outside a press the hover flag is set here without OnMouseEnter; that signal comes from
  // enterEvent.
  if (inside && !fMouseOverControl && FButtonState != TPNGButtonState::pbsDown) {
    fMouseOverControl = true;
    update();
  } else if (FButtonState == TPNGButtonState::pbsDown) {
    // While the mouse is captured the crossing of the edge counts as leaving and entering.
    if (!inside) {
      MouseLeft();
    } else {
      MouseEntered();
    }
  }
  emit OnMouseMove(pos);
  QWidget::mouseMoveEvent(event);
}

void TPNGButton::mousePressEvent(QMouseEvent* event) {
  // Only a left press on a button in the normal state goes down; OnMouseDown is sent for every
  // press.
  if (FButtonState == TPNGButtonState::pbsNormal && event->button() == Qt::LeftButton) {
    FButtonState = TPNGButtonState::pbsDown;
    update();
  }
  emit OnMouseDown(event->button(), event->position().toPoint());
}

void TPNGButton::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // Computed before the state is reset: a click needs a left release inside while held down.
  const bool click = event->button() == Qt::LeftButton && rect().contains(pos) &&
                     FButtonState == TPNGButtonState::pbsDown;
  if (FButtonState == TPNGButtonState::pbsDown) {
    FButtonState = TPNGButtonState::pbsNormal;
    update();
  }
  // The state is already normal when OnClick runs.
  if (click) emit OnClick();
  emit OnMouseUp(event->button(), pos);
  // Released outside, the hover is cleared; the flag guard makes this a no-op when a move already
  // did it.
  if (!rect().contains(pos)) MouseLeft();
}

void TPNGButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt delivers the second press of a double click as this event instead of a mousePressEvent.
  emit OnDblClick();
  // The second press of a double click presses the button again.
  mousePressEvent(event);
}

}  // namespace vexto
