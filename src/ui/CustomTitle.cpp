/*
 * Lays out a title label and a small close button in a row, and moves the parent window while the
 * mouse is dragged over the bar. A press records the distance between the cursor and the parent's
 * position, a move keeps that distance, and a release ends the drag.
 */
#include "ui/CustomTitle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

CustomTitle::CustomTitle(QWidget *parent)
    : QWidget(parent), titleLabel(new QLabel(this)), close(new QPushButton(this))
{
    setObjectName(QStringLiteral("customTitle"));
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setMinimumSize(155, 16);
    close->setObjectName(QStringLiteral("closeBtn"));
    close->setFixedSize(12, 12);
    // Enter in a dialog's line edit must never close the dialog through this button.
    close->setAutoDefault(false);
    close->setDefault(false);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(titleLabel);
    layout->addStretch();
    layout->addWidget(close, 0, Qt::AlignRight);

    if (parent)
        connect(close, &QPushButton::clicked, parent, &QWidget::close);
}

void CustomTitle::setTitleText(const QString &text)
{
    titleLabel->setText(text);
}

void CustomTitle::setTitlePixmap(const QPixmap &pixmap)
{
    titleLabel->setPixmap(pixmap);
}

void CustomTitle::mousePressEvent(QMouseEvent *event)
{
    pressed = true;
    pressPosition = event->globalPos();
    // With the parent at (100, 100) and a press at global (130, 110), the offset is (30, 10);
    // moving the cursor to (150, 140) then puts the parent at (120, 130).
    offset = parentWidget() ? pressPosition - parentWidget()->pos() : QPoint();
    QWidget::mousePressEvent(event);
}

void CustomTitle::mouseMoveEvent(QMouseEvent *event)
{
    // The parent follows only while a button is held and a parent exists; the press position
    // itself is used only to compute the offset.
    if (pressed && event->buttons() != Qt::NoButton && parentWidget())
        parentWidget()->move(event->globalPos() - offset);
    QWidget::mouseMoveEvent(event);
}

void CustomTitle::mouseReleaseEvent(QMouseEvent *event)
{
    pressed = false;
    QWidget::mouseReleaseEvent(event);
}
