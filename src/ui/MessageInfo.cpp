/*
 * Builds a message box inside the prompt frame: centred text over a row with an OK button and,
 * only when a cancel text is given, a cancel button. OK accepts only when the cancel button is
 * present; every other way out closes the box, which leaves the rejected result.
 */
#include "ui/MessageInfo.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MessageInfo::MessageInfo(QWidget *parent, QString title, QString text, QString okText, QString cancelText)
    : PromptDialog(parent, QStringLiteral("MessageInfo"), title, QStringLiteral("messageFrame"), 40),
      text(std::move(text)), cancelText(std::move(cancelText))
{
    // this->text names the member, because the parameter of the same name has already been moved
    // from.
    auto *messageLbl = new QLabel(this->text, frame);
    messageLbl->setObjectName(QStringLiteral("messageLbl"));
    messageLbl->setAlignment(Qt::AlignCenter);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *okButton = makeButton(QStringLiteral("addBtn"), okText);
    connect(okButton, &QPushButton::clicked, this, &MessageInfo::okBtnClickedSlot);
    buttons->addWidget(okButton);
    if (!this->cancelText.isEmpty()) {
        QPushButton *cancelButton = makeButton(QStringLiteral("cancelBtn"), this->cancelText);
        connect(cancelButton, &QPushButton::clicked, this, &MessageInfo::cancelClickedSlot);
        buttons->addWidget(cancelButton);
    }
    buttons->addStretch();

    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(40, 20, 40, 0);
    frameLayout->setSpacing(30);
    frameLayout->addWidget(messageLbl);
    frameLayout->addLayout(buttons);
}

void MessageInfo::okBtnClickedSlot()
{
    if (cancelText.isEmpty())
        close();
    else
        accept();
}

void MessageInfo::cancelClickedSlot()
{
    close();
}
