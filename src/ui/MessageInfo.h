#pragma once

#include "ui/PromptDialog.h"

// The program's only message box. With a cancel text it asks (exec() is 1 only for OK); without
// one it informs, and its OK button merely closes it, so exec() is always 0.
class MessageInfo : public PromptDialog {
    Q_OBJECT
public:
    MessageInfo(QWidget *parent, QString title, QString text, QString okText, QString cancelText);

private slots:
    void okBtnClickedSlot();
    void cancelClickedSlot();

private:
    const QString text;
    const QString cancelText;
};
