#include "InterfaceLoader.h"

#include "BasicOpenGLView.h"

InterfaceLoader::InterfaceLoader(std::optional<QSurfaceFormat> viewFormat, QObject* parent)
    : QUiLoader(parent), viewFormat(std::move(viewFormat)) {}

QWidget* InterfaceLoader::createWidget(const QString& className, QWidget* parent,
                                       const QString& name) {
  if (className == QLatin1String("BasicOpenGLView")) {
    auto* view = viewFormat ? new BasicOpenGLView(*viewFormat, parent) : new BasicOpenGLView(parent);
    view->setObjectName(name);
    return view;
  }
  return QUiLoader::createWidget(className, parent, name);
}
