/*
 * Keeps the whole text apart from the cut one on display, so each new fit, at construction, on a
 * new text and on a resize or font change, starts from the full text and not from an earlier cut.
 */
#include "LabelElider.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>

LabelElider::LabelElider(QLabel* shown) : QObject(shown), label(shown), whole(shown->text()) {
  label->setWordWrap(false);
  label->installEventFilter(this);
  fit();
}

void LabelElider::setText(const QString& text) {
  whole = text;
  label->setToolTip(whole);
  fit();
}

bool LabelElider::eventFilter(QObject* watched, QEvent* event) {
  if (watched == label && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
    fit();
  return QObject::eventFilter(watched, event);
}

// One line: line ends in the text are shown as spaces.
void LabelElider::fit() {
  QString line = whole;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  const int room = label->contentsRect().width() - 2 * label->margin();
  const QString shown =
      room > 0 ? label->fontMetrics().elidedText(line, Qt::ElideMiddle, room) : line;
  // Setting an unchanged text is skipped: it would only make the label update again.
  if (label->text() != shown) label->setText(shown);
}
