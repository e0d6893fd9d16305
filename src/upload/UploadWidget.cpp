/*
 * Builds one fixed-height list row from a thumbnail label, the file name, five value labels and
 * two buttons, and keeps it in step with its UploadRow. The constructor fills in name, category
 * and size once; the row's changed signal drives refresh, which rewrites status, speed and time
 * and restyles the pause button. Button clicks go straight to the row's slots, so the widget keeps
 * no upload state of its own.
 */
#include "upload/UploadWidget.h"

#include "upload/UploadInfo.h"
#include "upload/UploadRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVariant>

namespace {

// The object name lets the style sheet select each button, and the size cap keeps both buttons
// inside the row.
QPushButton *rowButton(const char *name, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setMaximumSize(40, 26);
    return button;
}

} // namespace

UploadWidget::UploadWidget(UploadRow *uploadRow, QWidget *parent) : QWidget(parent), row(uploadRow)
{
    setObjectName(QStringLiteral("UploadWidget"));
    setFixedHeight(rowHeight);
    auto *thumbnail = new QLabel(this);
    thumbnail->setObjectName(QStringLiteral("thumbnailLbl"));
    thumbnail->setFixedSize(14, 16);
    fileNameLbl = new QLabel(this);
    fileNameLbl->setObjectName(QStringLiteral("fileNameLbl"));
    fileNameLbl->setFixedWidth(96);
    cataLbl = valueLabel(94);
    // The category is shown as given, so any markup in its name is never rendered as rich text.
    cataLbl->setTextFormat(Qt::PlainText);
    sizeLbl = valueLabel(80);
    speedLbl = valueLabel(80);
    timeLbl = valueLabel(94);
    statusLbl = valueLabel(93);
    suspendBtn = rowButton("suspendBtn", this);
    suspendBtn->setCheckable(true);
    deleteBtn = rowButton("deleteBtn", this);
    deleteBtn->setText(QStringLiteral("删除"));

    auto *name = new QHBoxLayout;
    name->setSpacing(10);
    name->addWidget(thumbnail);
    name->addWidget(fileNameLbl);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->addWidget(suspendBtn);
    buttons->addWidget(deleteBtn);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(6);
    layout->addLayout(name);
    for (QLabel *label : {cataLbl, sizeLbl, speedLbl, timeLbl, statusLbl})
        layout->addWidget(label);
    layout->addLayout(buttons);

    const UploadInfo &task = row->task();
    // The fixed widths are already set, so eliding here measures against the width the label will
    // keep.
    setElided(fileNameLbl, task.fileName);
    setElided(cataLbl, task.cataStr);
    sizeLbl->setText(task.sizeText);
    connect(suspendBtn, &QPushButton::clicked, row, &UploadRow::suspendBtnClickSlot);
    connect(deleteBtn, &QPushButton::clicked, row, &UploadRow::deleteBtnClickSlot);
    connect(row, &UploadRow::changed, this, &UploadWidget::refresh);
    // One refresh up front shows the row's current state before its first changed signal.
    refresh();
}

QLabel *UploadWidget::valueLabel(int width)
{
    auto *label = new QLabel(this);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void UploadWidget::setElided(QLabel *label, const QString &text)
{
    // The style sheet gives the row's labels their own font; measure in that one.
    label->ensurePolished();
    // A long name ends in an ellipsis within the label, and the tooltip still shows all of it.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
    label->setToolTip(text);
}

void UploadWidget::refresh()
{
    statusLbl->setText(row->statusLabel());
    speedLbl->setText(row->speedLabel());
    timeLbl->setText(row->timeLabel());
    // The button is restyled only when its text or status actually differs, not on every progress
    // refresh.
    if (suspendBtn->property("status").toBool() != row->buttonStatus() || suspendBtn->text() != row->buttonText()) {
        suspendBtn->setText(row->buttonText());
        suspendBtn->setProperty("status", row->buttonStatus());
        // The style sheet selects on the property.
        suspendBtn->style()->unpolish(suspendBtn);
        // Unpolishing and polishing again makes the style sheet re-read the changed status
        // property.
        suspendBtn->style()->polish(suspendBtn);
    }
}
