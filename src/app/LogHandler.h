#pragma once

#include <QtGlobal>
#include <QString>

// Appends every message to log/<yyyy-MM-dd>.txt under the working directory; safe from any thread.
void tavixMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
