/*
 * Builds a frameless, always-on-top dialog showing one code and its video title under a custom
 * title bar that names the code type. It closes when its single button is pressed. The code is
 * only displayed, read-only and without a context menu.
 */
#include "library/CopyCodeDialog.h"

#include "ui/CustomTitle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CopyCodeDialog::CopyCodeDialog(QWidget *parent, const QString &codeType, const QString &title, const QString &code)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("CopyCodeDialog"));
    resize(340, 340);

    auto *titleBar = new CustomTitle(this);
    titleBar->setMaximumHeight(46);
    // The title says the code was copied to the clipboard, with `codeType` in parentheses.
    titleBar->setTitleText(QStringLiteral("代码已复制至剪贴板(%1)").arg(codeType));

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("copyFrame"));
    auto *titleLbl = new QLabel(frame);
    // Plain text format, so a video title containing markup characters shows exactly as typed.
    titleLbl->setTextFormat(Qt::PlainText);
    titleLbl->setAlignment(Qt::AlignCenter);
    titleLbl->setText(title);
    auto *codeEdit = new QPlainTextEdit(code, frame);
    codeEdit->setObjectName(QStringLiteral("codeEdit"));
    codeEdit->setReadOnly(true);
    codeEdit->setMinimumHeight(80);
    codeEdit->setContextMenuPolicy(Qt::NoContextMenu);
    auto *addBtn = new QPushButton(QStringLiteral("知道了"), frame);
    addBtn->setObjectName(QStringLiteral("addBtn"));
    addBtn->setFixedSize(120, 32);
    // The button named addBtn is wired to on_copyBtn_clicked, which does nothing but close the
    // dialog.
    connect(addBtn, &QPushButton::clicked, this, &CopyCodeDialog::on_copyBtn_clicked);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(addBtn);
    buttonRow->addStretch();
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(30, 30, 30, 0);
    frameLayout->setSpacing(20);
    frameLayout->addWidget(titleLbl);
    frameLayout->addWidget(codeEdit);
    frameLayout->addLayout(buttonRow);

    auto *layout = new QVBoxLayout(this);
    // The outer margins leave 10 px at the sides and 30 px below the frame. The title bar sits
    // flush with the top edge.
    layout->setContentsMargins(10, 0, 10, 30);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(frame);
}

void CopyCodeDialog::on_copyBtn_clicked()
{
    close();
}
