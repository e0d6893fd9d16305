/*
 * Shows a 60-step countdown inside the prompt frame. The label is written once in the constructor
 * and again on every tick of the timer, which starts at once. The dialog ends Accepted when the
 * count reaches zero or the power-off button is pressed. It ends rejected through the cancel
 * button or the title bar's close button.
 */
#include "settings/shutDownDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

shutDownDialog::shutDownDialog(QWidget *parent, std::chrono::milliseconds tick)
    : PromptDialog(parent, QStringLiteral("shutDownDialog"), QStringLiteral("提示"), QStringLiteral("shutDownFrame"), 30),
      timer(this)
{
    messageLbl = new QLabel(frame);
    messageLbl->setObjectName(QStringLiteral("shutDownLbl"));
    messageLbl->setAlignment(Qt::AlignCenter);
    showRemainingSeconds();

    QPushButton *shutDownBtn = makeButton(QStringLiteral("addBtn"), QStringLiteral("立即关机"));
    connect(shutDownBtn, &QPushButton::clicked, this, &shutDownDialog::on_shutDownBtn_clicked);
    QPushButton *cancelBtn = makeButton(QStringLiteral("cancelBtn"), QStringLiteral("取消"));
    connect(cancelBtn, &QPushButton::clicked, this, &shutDownDialog::on_cancelBtn_clicked);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(shutDownBtn);
    buttons->addWidget(cancelBtn);
    buttons->addStretch();

    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(10, 10, 10, 0);
    frameLayout->addWidget(messageLbl);
    frameLayout->addLayout(buttons);

    connect(&timer, &QTimer::timeout, this, &shutDownDialog::timeoutSlot);
    timer.start(tick);
}

void shutDownDialog::showRemainingSeconds()
{
    messageLbl->setText(QStringLiteral("所有任务传输完成，即将自动关机\n如不取消将在%1秒后关机").arg(remainingSeconds));
}

void shutDownDialog::timeoutSlot()
{
    // The label is updated before the check, so the last tick shows 0 just before the dialog
    // accepts.
    --remainingSeconds;
    showRemainingSeconds();
    if (remainingSeconds > 0)
        return;
    timer.stop();
    accept();
}

void shutDownDialog::on_shutDownBtn_clicked()
{
    // The timer is stopped first so that no later tick can run timeoutSlot after the result is
    // set.
    timer.stop();
    accept();
}

void shutDownDialog::on_cancelBtn_clicked()
{
    timer.stop();
    close();
}
