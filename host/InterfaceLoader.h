#pragma once
#include <QSurfaceFormat>
#include <QUiLoader>
#include <optional>

// A form loader that also knows how to make the OpenGL view.
class InterfaceLoader : public QUiLoader {
  Q_OBJECT
public:
  // The view gets viewFormat when given, else the format it chooses itself.
  explicit InterfaceLoader(std::optional<QSurfaceFormat> viewFormat = std::nullopt,
                           QObject* parent = nullptr);
  // Makes a BasicOpenGLView for that class name, anything else as QUiLoader does.
  QWidget* createWidget(const QString& className, QWidget* parent = nullptr,
                        const QString& name = QString()) override;

private:
  std::optional<QSurfaceFormat> viewFormat;
};
