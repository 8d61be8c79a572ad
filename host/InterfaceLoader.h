#pragma once
#include <QUiLoader>

// A form loader that also knows how to make the view.
class InterfaceLoader : public QUiLoader {
  Q_OBJECT
public:
  explicit InterfaceLoader(QObject* parent = nullptr);
  // Makes a BasicOpenGLView for that class name, anything else as QUiLoader does.
  QWidget* createWidget(const QString& className, QWidget* parent = nullptr,
                        const QString& name = QString()) override;
};
