/*
 * Builds the shared frame of the small dialogs: the title bar and the frame stacked without
 * spacing, with side margins of 10 and a bottom margin chosen by each box. The title bar is a
 * child of the dialog, so its close button closes the dialog. Buttons are made inside the frame
 * for the box's own layout to place.
 */
#include "ui/PromptDialog.h"

#include "ui/CustomTitle.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

PromptDialog::PromptDialog(QWidget *parent, const QString &objectName, const QString &title,
                           const QString &frameName, int bottomMargin)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      titleBar(new CustomTitle(this)), frame(new QFrame(this))
{
    setObjectName(objectName);
    resize(340, 240);
    titleBar->setTitleText(title);
    titleBar->setMaximumHeight(46);
    frame->setObjectName(frameName);

    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(10, 0, 10, bottomMargin);
    outer->addWidget(titleBar);
    outer->addWidget(frame);
}

QPushButton *PromptDialog::makeButton(const QString &objectName, const QString &text)
{
    auto *button = new QPushButton(text, frame);
    button->setObjectName(objectName);
    button->setFixedWidth(120);
    button->setMinimumHeight(32);
    return button;
}
