/*
 * Lets a form name BasicOpenGLView as a widget class: that name is built here, and every other
 * name goes on to QUiLoader.
 */
#include "InterfaceLoader.h"

#include "BasicOpenGLView.h"

InterfaceLoader::InterfaceLoader(QObject* parent) : QUiLoader(parent) {}

QWidget* InterfaceLoader::createWidget(const QString& className, QWidget* parent,
                                       const QString& name) {
  if (className == QLatin1String("BasicOpenGLView")) {
    auto* view = new BasicOpenGLView(parent);
    view->setObjectName(name);
    return view;
  }
  return QUiLoader::createWidget(className, parent, name);
}
