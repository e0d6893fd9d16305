#pragma once

#include <QDialog>

class CustomTitle;
class QFrame;
class QPushButton;

// The frame of the program's small boxes (the message box, the shutdown countdown): frameless and
// on top, 340x240, our title bar over a frame that the box fills with its text and buttons.
class PromptDialog : public QDialog {
    Q_OBJECT
protected:
    // `bottomMargin` is the space left below the frame.
    PromptDialog(QWidget *parent, const QString &objectName, const QString &title, const QString &frameName,
                 int bottomMargin);

    // A button for the box's row, in the frame.
    QPushButton *makeButton(const QString &objectName, const QString &text);

    // In this order, as the focus chain runs: the title bar's close button before the frame's buttons.
    CustomTitle *const titleBar;
    QFrame *const frame;
};
