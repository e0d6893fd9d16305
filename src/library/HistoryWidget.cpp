/*
 * Builds one fixed-layout row for a history entry. A category button and a path label are cut to
 * fixed widths, with the full text in their tool tips. Centred labels follow for size, vid, finish
 * time and status. Pressing the category button emits openCata with no argument, and the receiver
 * reads the entry through entry().
 */
#include "library/HistoryWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Long paths and category names are cut at the right; the tool tip keeps the whole text.
template <typename TextWidget>
void showElided(TextWidget *widget, const QString &text, int width)
{
    widget->setFixedWidth(width);
    // The tool tip always gets the full text, even when nothing is cut.
    widget->setToolTip(text);
    // The style sheet sets the row's font; measure with it, not with the default one.
    widget->ensurePolished();
    // Example: a path wider than 220 px loses its end and shows "…" at the right.
    widget->setText(widget->fontMetrics().elidedText(text, Qt::ElideRight, width));
}

} // namespace

HistoryWidget::HistoryWidget(const HistoryEntry &entry, QWidget *parent) : QWidget(parent), held(entry)
{
    auto *cataBtn = new QPushButton(this);
    cataBtn->setObjectName(QStringLiteral("cataBtn"));
    showElided(cataBtn, held.cataname, 134);
    connect(cataBtn, &QPushButton::clicked, this, &HistoryWidget::cataBtnClickedSlot);

    auto *videoPathLbl = new QLabel(this);
    videoPathLbl->setObjectName(QStringLiteral("videoPathLbl"));
    videoPathLbl->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    showElided(videoPathLbl, held.path, 220);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 0, 10);
    layout->setSpacing(6);
    layout->addWidget(cataBtn);
    layout->addWidget(videoPathLbl);
    // The size and status labels get no fixed width (width 0), so they share whatever space the
    // fixed widths leave.
    layout->addWidget(centredLabel("videoSizeLbl", held.fileSize));
    layout->addWidget(centredLabel("vidLbl", held.vid, 245));
    layout->addWidget(centredLabel("finishTimeLbl", held.finishTime, 130));
    layout->addWidget(centredLabel("statusLbl", held.status));
}

QLabel *HistoryWidget::centredLabel(const char *objectName, const QString &text, int width)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(QLatin1String(objectName));
    label->setAlignment(Qt::AlignCenter);
    if (width > 0)
        label->setFixedWidth(width);
    return label;
}

void HistoryWidget::cataBtnClickedSlot()
{
    emit openCata();
}
