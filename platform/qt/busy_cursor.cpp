/*
 * Each object pushes the wait cursor onto Qt's override stack and pops one on destruction.
 */
#include "platform/qt/busy_cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace pictova::platform {

TBusyCursor::TBusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

TBusyCursor::~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }

}  // namespace pictova::platform
