#pragma once
// Helpers for window tests that act as the desktop would: a drag of local files that enters a
// widget and is dropped on it, routed by the toolkit exactly as a real drag is (a widget that
// takes no drops hands the drag to its parent; a drop goes only where the entry was accepted).

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

// Drags the paths into the middle of target and drops them there. Returns whether the drag's
// entry was accepted; the drop is delivered in any case, as a desktop that ignored the refusal
// would.
inline bool Drag_And_Drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    const bool accepted = enter.isAccepted();
    QDropEvent drop(QPointF(centre), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return accepted;
}

inline bool Drag_And_Drop(QWidget* target, const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    return Drag_And_Drop(target, urls);
}
