/*
 * Ties the last window's closing to leaving the event loop.
 */
#include "AppDelegate.h"

#include <QApplication>

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {
  QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
  // The QApplication must already exist: qApp is null before.
  connect(qApp, &QGuiApplication::lastWindowClosed, qApp, &QCoreApplication::quit);
}
