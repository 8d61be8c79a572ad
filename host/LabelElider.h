#pragma once
#include <QObject>
#include <QString>

class QEvent;
class QLabel;

// Shows a text in a label on one line, cut in the middle to the label's width whenever that
// changes (a name's end, such as ".png", stays in sight), and whole in the label's tip.
class LabelElider : public QObject {
  Q_OBJECT
public:
  // Takes over label's text; lives as long as the label.
  explicit LabelElider(QLabel* label);

  // Shows text, elided to fit.
  void setText(const QString& text);
  // The text whole, as set.
  const QString& text() const { return whole; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void fit();

  QLabel* label;
  QString whole;
};
