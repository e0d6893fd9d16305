#pragma once

#include <QPoint>
#include <QWidget>

class QLabel;
class QPixmap;
class QPushButton;

// The title bar of every frameless dialog: a title (text or picture), a close button, and dragging
// of the parent window, which the window manager no longer does for us.
class CustomTitle : public QWidget {
    Q_OBJECT
public:
    // `parent` is the window this bar drags and closes.
    explicit CustomTitle(QWidget *parent);

    void setTitleText(const QString &text);
    void setTitlePixmap(const QPixmap &pixmap);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *titleLabel;
    QPushButton *close;
    bool pressed = false;
    QPoint pressPosition;
    QPoint offset;
};
