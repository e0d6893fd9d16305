#pragma once

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

// Drops local files onto `window` at `position` (window coordinates) as a file manager would.
// True when the window took the drop.
inline bool dropFiles(QWidget *window, const QStringList &paths, const QPoint &position = QPoint(300, 200))
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    QDragEnterEvent enter(position, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(position, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(position, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

// The upload button is enabled once the category tree has arrived.
inline bool categoriesLoaded(const QWidget *window)
{
    return window->findChild<QPushButton *>(QStringLiteral("uploadVideoBtn"))->isEnabled();
}
