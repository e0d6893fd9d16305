#pragma once

#include <QString>
#include <QStringList>

// Which local files the upload list takes.
namespace VideoFiles {

// "avi", "f4v", ...: the suffixes the service accepts, in lower case.
const QStringList &extensions();
// True when the file's last suffix, in lower case, is one of the extensions.
bool hasVideoExtension(const QString &path);
// The existing files with a video extension, in the given order.
QStringList acceptedFiles(const QStringList &paths);
// "视频文件 (*.avi *.f4v ...)": a name filter Qt's own file dialog understands.
QString dialogFilter();

} // namespace VideoFiles
